// Claims on Windows: a named pipe, one instance at most, whose name is derived
// from the canonical path in lower case. The pipe's namespace is one for the
// whole machine, services and every log-on session alike, and the system
// closes the pipe when the process ends. A named mutex would exclude as well,
// but a pipe also tells a second monitor the holder's process id: it connects
// to the instance and asks for its server's id.
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <string>

#include "platform/claim.h"
#include "platform/win32_types.h"
#include "platform/windows_text.h"

namespace {

// The final path of an existing file or folder (links and junctions
// resolved, short names long); empty when it cannot be opened.
std::wstring final_path(const std::wstring& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::wstring result(1024, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, result.data(), 1024, FILE_NAME_NORMALIZED);
  if (length >= 1024) {
    result.resize(length);
    length = GetFinalPathNameByHandleW(handle, result.data(), length, FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  result.resize(length < result.size() ? length : 0);
  return result;
}

std::wstring full_path(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring result(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, result.data(), nullptr);
  result.resize(length < size ? length : 0);
  return result;
}

// One name for every way of writing a path: the folder's final path, then
// the file's name, in lower case as Windows compares them.
std::wstring canonical(const std::wstring& path) {
  std::wstring result = final_path(path);
  if (result.empty()) {
    // A file that does not exist yet: its folder's final path and its name.
    const std::wstring full = full_path(path);
    const std::size_t separator = full.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos
                                    ? std::wstring()
                                    : final_path(full.substr(0, separator + 1));
    result = folder.empty() ? full : folder + L"\\" + full.substr(separator + 1);
  }
  for (wchar_t& c : result) c = static_cast<wchar_t>(std::towlower(c));
  return result;
}

// A pipe's name holds at most 256 characters: the path goes in as a hash.
std::wstring pipe_name(const wchar_t* kind, const std::wstring& path) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (const wchar_t c : path) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t name[96];
  std::swprintf(name, 96, L"\\\\.\\pipe\\RiravUvavu-%ls-%016llx", kind,
                static_cast<unsigned long long>(hash));
  return name;
}

unsigned long pipe_server(const std::wstring& name) {
  const HANDLE client = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) return 0;
  ULONG process_id = 0;
  if (!GetNamedPipeServerProcessId(client, &process_id)) process_id = 0;
  CloseHandle(client);
  return process_id;
}

Claim claim(const wchar_t* kind, const std::wstring& path) {
  const std::wstring name = pipe_name(kind, canonical(path));
  // Kept open until the process ends. Never connected to but by a second
  // monitor asking for the holder's id.
  const HANDLE pipe =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr);
  if (pipe != INVALID_HANDLE_VALUE) return {ClaimOutcome::kClaimed, 0, {}};
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) {
    return {ClaimOutcome::kHeldByAnother, pipe_server(name), {}};
  }
  char reason[64];
  std::snprintf(reason, sizeof reason, "cannot create a named pipe (error %lu)",
                static_cast<unsigned long>(error));
  return {ClaimOutcome::kNotPossible, 0, reason};
}

}  // namespace

Claim platform_claim_working_folder() {
  return claim(L"folder", L".");
}

Claim platform_claim_file(const std::string& path) {
  return claim(L"file", windows_wide(path));
}

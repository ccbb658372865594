// Files on Windows. Every path is UTF-8 in the programs and reaches the
// system through its wide calls: the ANSI calls would read it in the ANSI
// code page, which cannot spell every name. The C runtime's fopen shares a
// file for reading and writing but not for deletion, so that a writer's
// rename over the file, or its removal, fails while it is open: a reader of
// the benchmark's file opens it with CreateFileW and every sharing instead.
// long has 32 bits, so ftell and fseek stop at 2 GiB; the runtime's 64-bit
// forms do not.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/win32_types.h"
#include "platform/windows_text.h"

namespace {

// The errno that fopen gives for the same failure.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

// A stream on the file that CreateFileW opened (or failed to open), which
// from here owns the handle. Null, with errno set, on failure.
std::FILE* stream_of(HANDLE handle, int descriptor_flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), descriptor_flags);
  if (fd == -1) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  // From here the descriptor owns the handle, and the stream the descriptor.
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    _close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace

std::FILE* platform_open(const char* path, const char* mode) {
  return _wfopen(windows_wide(path).c_str(), windows_wide(mode).c_str());
}

std::filesystem::path platform_path(std::string_view path) {
  return std::filesystem::path(windows_wide(path));
}

std::string platform_path_text(const std::filesystem::path& path) {
  return windows_utf8(path.native());
}

std::FILE* platform_open_shared(const char* path) {
  return stream_of(CreateFileW(windows_wide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                   _O_RDONLY | _O_BINARY, "rb");
}

std::FILE* platform_create_new(const char* path) {
  // CREATE_NEW fails on any name that exists, a link's too; a link is
  // opened as itself, never as what it points to.
  return stream_of(
      CreateFileW(windows_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
      _O_WRONLY | _O_BINARY, "wb");
}

unsigned long platform_process_id() {
  return GetCurrentProcessId();
}

std::int64_t platform_tell(std::FILE* stream) {
  return _ftelli64(stream);
}

int platform_seek(std::FILE* stream, std::int64_t offset, int origin) {
  return _fseeki64(stream, offset, origin);
}

// MoveFileEx fails with a sharing violation while another handle has the old
// file open (an exporter reading it as it is replaced) and refuses such an
// open for the moment it replaces the file. Readers hold the file for
// milliseconds: try a few times before giving up.
int platform_replace_file(const char* from, const char* to) {
  constexpr int kTries = 10;
  constexpr DWORD kPauseMilliseconds = 10;
  const std::wstring wide_from = windows_wide(from);
  const std::wstring wide_to = windows_wide(to);
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    const DWORD error = GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                      error == ERROR_LOCK_VIOLATION;
    if (held && attempt < kTries) {
      Sleep(kPauseMilliseconds);
      continue;
    }
    if (held) return EACCES;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ENOENT;
    if (error == ERROR_DISK_FULL) return ENOSPC;
    return EIO;
  }
}

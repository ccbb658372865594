// A benchmark that publishes its results by renaming a new file over the old
// one, as many writers do, while the monitor may be reading it.
//
//   results_replacer.exe renames
//
// `renames` times, every 10 ms, opens results.dat in the current folder for
// deletion, as a rename over it or its removal does first, then renames a
// fresh results file of about 11 MB over it with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING). Prints one line for each time the
// file was kept from deletion by a handle open without delete sharing, and the
// counts at the end; exits 1 when that happened, 2 on any other fault.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRecords = 200000;  // about 11 MB of records

std::string results_text() {
  std::string text;
  char record[96];
  for (int job = 1; job <= kRecords; ++job) {
    const int length =
        std::snprintf(record, sizeof record, "#job=%d;n=1;\r\n%d.5 (%d.5 Mpts) job %d\r\n", job,
                      job % 9 + 1, job % 9 + 1, job);
    text.append(record, static_cast<std::size_t>(length));
  }
  return text;
}

bool write_file(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool done =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
      written == text.size();
  return CloseHandle(file) != 0 && done;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: results_replacer.exe renames\n", stderr);
    return 2;
  }
  const int renames = std::wcstol(argv[1], nullptr, 10);
  const wchar_t* const results = L"results.dat";
  const wchar_t* const fresh = L"results.new";
  const std::string text = results_text();

  int refused = 0;
  int renamed = 0;
  for (int round = 0; round < renames; ++round) {
    Sleep(10);
    // What a rename over the file or its removal asks first: the file opened
    // for deletion, which every handle open on it must share.
    HANDLE for_deletion =
        CreateFileW(results, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (for_deletion == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
        std::printf("round %d: cannot open results.dat: error %lu\n", round, error);
        return 2;
      }
      std::printf("round %d: results.dat is kept from deletion: error %lu\n", round, error);
      ++refused;
    } else {
      CloseHandle(for_deletion);
    }
    if (!write_file(fresh, text)) return 2;
    // Wine refuses to rename over a file that any process holds open, whatever
    // its sharing, as Windows did before its POSIX-style renames: a refusal
    // here under Wine says nothing about the reader.
    if (MoveFileExW(fresh, results, MOVEFILE_REPLACE_EXISTING)) ++renamed;
  }
  std::printf("%d rounds, %d kept from deletion, %d renamed\n", renames, refused, renamed);
  std::fflush(stdout);
  return refused > 0 ? 1 : 0;
}

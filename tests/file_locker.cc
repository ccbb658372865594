// Holds a file as a spreadsheet holds the file it shows: opened with no
// sharing at all, so that no other program can open it meanwhile.
//
//   file_locker.exe FILE
//
// Opens FILE (made if missing), prints "held", and keeps it until a line or
// the end of its standard input; exits 0, or 2 when FILE cannot be opened.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: file_locker.exe FILE\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("cannot open: error %lu\n", GetLastError());
    return 2;
  }
  std::puts("held");
  std::fflush(stdout);
  char line[16];
  std::fgets(line, sizeof line, stdin);
  CloseHandle(file);
  return 0;
}

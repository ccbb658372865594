// The Win32 console calls that the console module is written against. On
// Windows they are the real API; elsewhere a stand-in of our own with the
// same names and meaning, whose console devices are the controlling terminal
// (driven with VT sequences and termios).
#ifndef RIRAVUVAVU_PLATFORM_WIN32_CONSOLE_H_
#define RIRAVUVAVU_PLATFORM_WIN32_CONSOLE_H_

#include "platform/win32_types.h"

#if !defined(_WIN32)

// Console devices: "CONOUT$" and "CONIN$" name the controlling terminal.
HANDLE CreateFileA(LPCSTR file_name, DWORD desired_access, DWORD share_mode,
                   SECURITY_ATTRIBUTES* security_attributes, DWORD creation_disposition,
                   DWORD flags_and_attributes, HANDLE template_file);
BOOL CloseHandle(HANDLE handle);

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
BOOL FillConsoleOutputCharacterA(HANDLE console, CHAR character, DWORD length, COORD start,
                                 DWORD* cells_written);
BOOL FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD length, COORD start,
                                DWORD* cells_written);
BOOL SetConsoleCursorPosition(HANDLE console, COORD position);
BOOL SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* cursor_info);
BOOL SetConsoleTextAttribute(HANDLE console, WORD attribute);
BOOL ScrollConsoleScreenBufferA(HANDLE console, const SMALL_RECT* scroll_rectangle,
                                const SMALL_RECT* clip_rectangle, COORD destination_origin,
                                const CHAR_INFO* fill);
BOOL ReadConsoleOutputA(HANDLE console, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                        SMALL_RECT* read_region);
BOOL ReadConsoleOutputW(HANDLE console, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                        SMALL_RECT* read_region);
BOOL WriteConsoleOutputA(HANDLE console, const CHAR_INFO* buffer, COORD buffer_size,
                         COORD buffer_coord, SMALL_RECT* write_region);
BOOL WriteConsoleOutputW(HANDLE console, const CHAR_INFO* buffer, COORD buffer_size,
                         COORD buffer_coord, SMALL_RECT* write_region);
BOOL WriteConsoleA(HANDLE console, const void* buffer, DWORD length, DWORD* written,
                   void* reserved);
BOOL WriteConsoleW(HANDLE console, const void* buffer, DWORD length, DWORD* written,
                   void* reserved);
int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
BOOL GetConsoleMode(HANDLE console, DWORD* mode);
BOOL SetConsoleMode(HANDLE console, DWORD mode);
BOOL FlushConsoleInputBuffer(HANDLE console);
BOOL ReadConsoleA(HANDLE console, void* buffer, DWORD to_read, DWORD* read, void* input_control);
BOOL ReadConsoleW(HANDLE console, void* buffer, DWORD to_read, DWORD* read, void* input_control);

#endif  // !_WIN32

#endif  // RIRAVUVAVU_PLATFORM_WIN32_CONSOLE_H_

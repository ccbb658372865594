// Single keys from the Windows console: the input records of "CONIN$", with
// processed input off so that Ctrl+C is a key, and window input on so that a
// resize ends the wait. A console control handler puts the console back when
// Ctrl+Break or closing the window ends the process.
#include "platform/console_keys.h"

namespace {

struct Found {
  DWORD input_mode = 0;
  WORD attribute = 7;
  CONSOLE_CURSOR_INFO cursor{25, TRUE};
  bool taken = false;
};
Found g_found;

HANDLE open_device(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Opened once: the wait and the reads of every key use it.
HANDLE keys_handle() {
  static const HANDLE input = open_device("CONIN$");
  return input;
}

void put_back() {
  if (!g_found.taken) return;
  SetConsoleMode(keys_handle(), g_found.input_mode);
  const HANDLE output = open_device("CONOUT$");
  if (output != INVALID_HANDLE_VALUE) {
    SetConsoleTextAttribute(output, g_found.attribute);
    SetConsoleCursorInfo(output, &g_found.cursor);
    CloseHandle(output);
  }
}

// Runs on a thread of the system's own; FALSE lets the next handler (the
// default one) end the process.
BOOL WINAPI put_back_before_the_end(DWORD) {
  put_back();
  return FALSE;
}

}  // namespace

bool platform_console_keys_begin() {
  const HANDLE input = keys_handle();
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &g_found.input_mode)) return false;
  const HANDLE output = open_device("CONOUT$");
  if (output != INVALID_HANDLE_VALUE) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(output, &info)) g_found.attribute = info.wAttributes;
    GetConsoleCursorInfo(output, &g_found.cursor);
    CloseHandle(output);
  }
  if (!SetConsoleMode(input, ENABLE_WINDOW_INPUT)) return false;
  g_found.taken = true;
  SetConsoleCtrlHandler(put_back_before_the_end, TRUE);
  return true;
}

void platform_console_keys_end() {
  put_back();
  g_found.taken = false;
  SetConsoleCtrlHandler(put_back_before_the_end, FALSE);
}

int platform_console_read_key(DWORD milliseconds) {
  const HANDLE input = keys_handle();
  if (input == INVALID_HANDLE_VALUE) {
    Sleep(milliseconds);
    return kConsoleNoKey;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return kConsoleNoKey;
    if (WaitForSingleObject(input, milliseconds - elapsed) != WAIT_OBJECT_0) return kConsoleNoKey;
    // One record at a time, so that a key behind another stays for the next call.
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return kConsoleNoKey;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) return kConsoleNoKey;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const WCHAR character = record.Event.KeyEvent.uChar.UnicodeChar;
    if (character != 0) return character;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_SHIFT:
      case VK_CONTROL:
      case VK_MENU:
      case VK_CAPITAL:
        continue;  // a modifier on its own is no key yet
      default:
        return kConsoleOtherKey;
    }
  }
}

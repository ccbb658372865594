// The console's input modes as termios, and the terminal's keys read as
// bytes.
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_terminal.h"
#include "platform/posix_terminal_restore.h"

namespace {

constexpr DWORD kInputModeFlags = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

DWORD input_mode_of(const termios& mode) {
  DWORD flags = 0;
  if ((mode.c_lflag & ICANON) != 0) flags |= ENABLE_LINE_INPUT;
  if ((mode.c_lflag & ECHO) != 0) flags |= ENABLE_ECHO_INPUT;
  if ((mode.c_lflag & ISIG) != 0) flags |= ENABLE_PROCESSED_INPUT;
  return flags;
}

}  // namespace

bool terminal_get_input_mode(int fd, DWORD* mode) {
  termios current{};
  if (tcgetattr(fd, &current) != 0) return false;
  *mode = input_mode_of(current);
  return true;
}

bool terminal_set_input_mode(int fd, DWORD mode) {
  termios current{};
  if (tcgetattr(fd, &current) != 0) return false;
  // The mode the terminal had before the layer first changed it; it comes
  // back exactly when the flags it stands for are asked for again.
  const termios found = termios_as_found() != nullptr ? *termios_as_found() : current;
  mode &= kInputModeFlags;
  if (mode == input_mode_of(found)) {
    if (tcsetattr(fd, TCSANOW, &found) != 0) return false;
    termios_back_as_found();
    return true;
  }
  termios wanted = found;
  if ((mode & ENABLE_LINE_INPUT) == 0) {
    // Keys one at a time, Enter as a carriage return, all eight bits.
    wanted.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    wanted.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
    wanted.c_cc[VMIN] = 1;
    wanted.c_cc[VTIME] = 0;
  }
  if ((mode & ENABLE_ECHO_INPUT) == 0) {
    wanted.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  }
  if ((mode & ENABLE_PROCESSED_INPUT) == 0) {
    // Ctrl+C, Ctrl+Z, Ctrl+S and the like arrive as characters.
    wanted.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN);
    wanted.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT);
  }
  termios_changing(found);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) {
    termios_back_as_found();
    tcsetattr(fd, TCSANOW, &found);
    return false;
  }
  return true;
}

bool terminal_flush_input(int fd) {
  return tcflush(fd, TCIFLUSH) == 0;
}

bool terminal_read_bytes(int fd, unsigned char* bytes, std::size_t capacity, std::size_t* count) {
  for (;;) {
    const ssize_t got = read(fd, bytes, capacity);
    if (got >= 0) {
      *count = static_cast<std::size_t>(got);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

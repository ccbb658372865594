// The part of files.h that both platforms share, built on the rest of it.
#include <cerrno>

#include "platform/files.h"

// Creates the first free temporary name, writes the bytes, closes the file and replaces `to`; a
// failure after creation removes the temporary file.
int platform_write_and_replace(const char* to, std::string_view bytes,
                               const std::function<std::string(int)>& temporary_name, int names) {
  std::string temporary;
  std::FILE* file = nullptr;
  // Each name that already exists moves on to the next; with names 3 and names 0 to 2 all taken,
  // the third failure returns EEXIST.
  for (int name = 0; file == nullptr; ++name) {
    temporary = temporary_name(name);
    errno = 0;
    file = platform_create_new(temporary.c_str());
    if (file == nullptr && (errno != EEXIST || name + 1 == names)) {
      return errno != 0 ? errno : EACCES;
    }
  }
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) error = errno;
  // The file is closed even after a failed write, and the write's error stays the one returned.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) error = platform_replace_file(temporary.c_str(), to);
  if (error == 0) return 0;
  std::remove(temporary.c_str());
  return error;
}

// File identity on POSIX: the device and the inode number.
#include <sys/stat.h>

#include "platform/file_identity.h"

bool platform_file_identity(std::FILE* stream, FileIdentity* identity) {
  struct stat status {};
  if (fstat(fileno(stream), &status) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(status.st_dev);
  identity->index = static_cast<std::uint64_t>(status.st_ino);
  return true;
}

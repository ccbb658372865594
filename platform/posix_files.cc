// Large files on POSIX: fseeko and ftello take off_t, which is 64 bits with
// large-file support (always on 64-bit systems).
#define _FILE_OFFSET_BITS 64
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"

std::FILE* platform_open_shared(const char* path) {
  // A POSIX file is never locked against renames or removals by its readers.
  return std::fopen(path, "rb");
}

std::int64_t platform_tell(std::FILE* stream) {
  return static_cast<std::int64_t>(ftello(stream));
}

int platform_seek(std::FILE* stream, std::int64_t offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin);
}

int platform_replace_file(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

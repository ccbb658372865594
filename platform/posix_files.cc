// Large files on POSIX: fseeko and ftello take off_t, which is 64 bits with
// large-file support (always on 64-bit systems).
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"

std::FILE* platform_open(const char* path, const char* mode) {
  return std::fopen(path, mode);
}

std::filesystem::path platform_path(std::string_view path) {
  return std::filesystem::path(path);
}

std::string platform_path_text(const std::filesystem::path& path) {
  return path.string();
}

std::FILE* platform_open_shared(const char* path) {
  // A POSIX file is never locked against renames or removals by its readers.
  return std::fopen(path, "rb");
}

std::FILE* platform_create_new(const char* path) {
  // With O_EXCL the call fails on a link at path instead of following it;
  // O_NOFOLLOW says so twice, for systems that read O_EXCL loosely.
  constexpr mode_t kReadWriteForAll = 0666;  // less the umask, as fopen creates files
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kReadWriteForAll);
  if (fd == -1) return nullptr;
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

unsigned long platform_process_id() {
  return static_cast<unsigned long>(getpid());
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

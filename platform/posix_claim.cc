// Claims on POSIX: flock() on an open descriptor that stays open, and so
// locked, until the process ends. flock needs no write access, so it works on
// a folder opened to read, also inside a sandbox that makes everything but the
// folder read-only; it does not depend on the process's mount or network
// namespace, unlike a lock file under /run or an abstract socket.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/claim.h"

namespace {

// The process that holds a flock on the file (device, inode), from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:02:131073 0 EOF"); 0 when
// it cannot be told.
unsigned long flock_holder(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, device;
    fields >> number >> kind >> advisory >> mode >> pid >> device;
    if (kind == "FLOCK" && device == wanted) return std::strtoul(pid.c_str(), nullptr, 10);
  }
  return 0;
}

// Locks the open descriptor for good, or closes it.
Claim lock_for_good(int fd, const std::string& what) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {ClaimOutcome::kClaimed, 0, {}};
  const int error = errno;
  struct stat file {};
  const bool known = fstat(fd, &file) == 0;
  close(fd);
  if (error == EWOULDBLOCK)
    return {ClaimOutcome::kHeldByAnother, known ? flock_holder(file) : 0, {}};
  return {ClaimOutcome::kNotPossible, 0, "cannot lock " + what + ": " + std::strerror(error)};
}

}  // namespace

Claim platform_claim_working_folder() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) {
    return {ClaimOutcome::kNotPossible, 0,
            std::string("cannot open the working folder to lock it: ") + std::strerror(errno)};
  }
  return lock_for_good(fd, "the working folder");
}

Claim platform_claim_file(const std::string& path) {
  // Never truncated or written; a link planted at the name is not followed.
  const std::string lock_path = path + ".lock";
  constexpr mode_t kReadForAll = 0644;
  const int fd = open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kReadForAll);
  if (fd == -1) {
    return {ClaimOutcome::kNotPossible, 0,
            "cannot open " + lock_path + " to lock it: " + std::strerror(errno)};
  }
  return lock_for_good(fd, lock_path);
}

// What the fuzz targets share: a check that ends the target with its finding,
// and a scratch file of the process's own.
#ifndef RIRAVUVAVU_FUZZ_FUZZ_SUPPORT_H_
#define RIRAVUVAVU_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

inline void fuzz_check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

// A file of this process's own in /dev/shm (or /tmp), named once and removed
// when the process exits; a plain buffer, so that it outlives every
// destructor run at exit.
inline char fuzz_scratch_path[96];

inline void fuzz_remove_scratch_file() {
  std::remove(fuzz_scratch_path);
}

inline const char* fuzz_scratch_file(const char* target) {
  if (fuzz_scratch_path[0] == '\0') {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(fuzz_scratch_path, sizeof fuzz_scratch_path, "%s/riravuvavu-%s-fuzz-%d", folder,
                  target, static_cast<int>(getpid()));
    std::atexit(fuzz_remove_scratch_file);
  }
  return fuzz_scratch_path;
}

#endif  // RIRAVUVAVU_FUZZ_FUZZ_SUPPORT_H_

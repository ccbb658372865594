// One monitor per folder and per metrics file: a claim that the operating
// system holds for the process and drops when it ends, however it ends, so
// that a monitor that crashed never blocks the next. Nothing is created in
// the claimed folder.
//
// POSIX: flock() on the folder itself, and on NAME.lock beside a claimed
// file (the file itself is replaced by renames, so its lock would not last);
// the holder's process id comes from /proc/locks where there is one.
// Windows: a named pipe whose name is derived from the canonical path, lower
// case; a second monitor learns the holder's id from the pipe.
#ifndef RIRAVUVAVU_PLATFORM_CLAIM_H_
#define RIRAVUVAVU_PLATFORM_CLAIM_H_

#include <string>

enum class ClaimOutcome {
  kClaimed,        // this process holds it until it ends
  kHeldByAnother,  // another process holds it
  kNotPossible,    // it could not be taken (reason says why); nothing is held
};

struct Claim {
  ClaimOutcome outcome;
  unsigned long holder;  // kHeldByAnother: the other process's id, 0 when unknown
  std::string reason;    // kNotPossible: why, for standard error
};

// Claims the current working folder.
Claim platform_claim_working_folder();
// Claims the file at path (which need not exist yet) as written by this
// process alone.
Claim platform_claim_file(const std::string& path);

#endif  // RIRAVUVAVU_PLATFORM_CLAIM_H_

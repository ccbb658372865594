// Which file a stream is open on, for a reader that follows a file by its
// name: a file put in the old one's place (renamed over it, or removed and
// made again) has another identity, though its name is the same.
#ifndef RIRAVUVAVU_PLATFORM_FILE_IDENTITY_H_
#define RIRAVUVAVU_PLATFORM_FILE_IDENTITY_H_

#include <cstdint>
#include <cstdio>

struct FileIdentity {
  std::uint64_t volume;  // the device or volume that holds the file
  std::uint64_t index;   // the file's number on that volume
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

// The identity of the file that the stream is open on; false when the
// system cannot tell.
bool platform_file_identity(std::FILE* stream, FileIdentity* identity);

#endif  // RIRAVUVAVU_PLATFORM_FILE_IDENTITY_H_

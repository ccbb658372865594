#ifndef RIRAVUVAVU_PLATFORM_FILES_H_
#define RIRAVUVAVU_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Opens a file to read in binary mode ("rb") without keeping others from it:
// while it is open, a writer may append to it, rename another file over it or
// delete it, on Windows too. Null, with errno set, when it cannot be opened.
std::FILE* platform_open_shared(const char* path);

// Creates path as a new file and opens it to write in binary mode. Fails
// (null, errno EEXIST) when anything stands at path already, a file or a
// symbolic link; a link is never followed, a file never truncated. Others may
// read the file as the umask lets them, as with fopen.
std::FILE* platform_create_new(const char* path);

// The process's id: no other running process has it.
unsigned long platform_process_id();

// Large files: stream positions as 64-bit byte offsets, so that files beyond
// 2 GiB can be read where long has 32 bits. Same results as ftell and fseek.
std::int64_t platform_tell(std::FILE* stream);
int platform_seek(std::FILE* stream, std::int64_t offset, int origin);

// Puts the file `from` in the place of `to` in one step, so that a reader of
// `to` sees the old file or the new one, never a mix. On Windows a reader that
// has the old file open makes the replace fail; as readers hold such a file
// for moments, it is tried for a tenth of a second. Returns 0, or an errno
// value for the failure (EACCES while a reader still holds the file: try
// again later).
int platform_replace_file(const char* from, const char* to);

// Writes `bytes` whole to a new file beside `to` and puts it in `to`'s place
// (platform_replace_file), so that a reader of `to` never sees half of them.
// The new file is created as platform_create_new does, at the first free one
// of temporary_name(0), temporary_name(1), ... up to `names` of them: a link
// or a file that someone put at a name is passed over, never followed or
// overwritten. Returns 0, or an errno value for the step that failed; then no
// new file stays.
int platform_write_and_replace(const char* to, std::string_view bytes,
                               const std::function<std::string(int)>& temporary_name, int names);

#endif  // RIRAVUVAVU_PLATFORM_FILES_H_

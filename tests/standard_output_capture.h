// What a piece of code writes to standard output, for the tests that hold
// the loader's texts: file descriptor 1 is sent to a scratch file meanwhile.
#ifndef RIRAVUVAVU_TESTS_STANDARD_OUTPUT_CAPTURE_H_
#define RIRAVUVAVU_TESTS_STANDARD_OUTPUT_CAPTURE_H_

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The bytes that `action` writes to standard output, through the file at
// `scratch`, which is left behind.
template <typename Action>
std::string standard_output_of(const std::filesystem::path& scratch, Action action) {
  std::fflush(stdout);
  const int saved = dup(1);
  std::FILE* capture = std::fopen(scratch.string().c_str(), "wb");
  dup2(fileno(capture), 1);
  action();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::fclose(capture);
  std::ifstream in(scratch, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#endif  // RIRAVUVAVU_TESTS_STANDARD_OUTPUT_CAPTURE_H_

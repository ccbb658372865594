// A unit test's own scratch folder: made new and empty under the test
// temporary folder, named after the test, and removed with everything in it
// when the ScratchFolder goes. Another process running the same test (another
// build's suite at the same time) gets a folder of its own.
#ifndef RIRAVUVAVU_TESTS_SCRATCH_FOLDER_H_
#define RIRAVUVAVU_TESTS_SCRATCH_FOLDER_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
 public:
  ScratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        std::string("riravuvavu-") + test->test_suite_name() + "." + test->name() + "-";
    const std::filesystem::path base(testing::TempDir());
    // create_directory makes the folder only where none stood: no two
    // processes share one.
    for (int number = 0;
         !std::filesystem::create_directory(path_ = base / (name + std::to_string(number)));
         ++number) {
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

#endif  // RIRAVUVAVU_TESTS_SCRATCH_FOLDER_H_

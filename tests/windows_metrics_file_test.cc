// The metrics file on Windows: replaced while an exporter keeps opening and
// reading it, tried again at the next sample while a reader holds it, and
// never written through a file that stands at its temporary file's name.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "monitor/metrics_file.h"
#include "platform/win32_types.h"
#include "scratch_folder.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_handle(HANDLE handle) {
  SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  std::string text(8192, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(handle, text.data(), static_cast<DWORD>(text.size()), &got, nullptr));
  text.resize(got);
  return text;
}

HANDLE open_reader(const std::filesystem::path& path, DWORD sharing) {
  const HANDLE handle = CreateFileA(path.string().c_str(), GENERIC_READ, sharing, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  return handle;
}

TEST(WindowsMetricsFile, ReplacedWhileReadAndTriedAgainWhileHeld) {
  const ScratchFolder folder;
  const std::filesystem::path path = folder / "m.prom";
  MetricsFile metrics = metrics_file_create(path.string().c_str(), 1.0f);
  const BenchmarkLog log = benchmark_log_create("unused.log");
  const MonitorState state = monitor_start_state();
  const Measurement measured{1.0, 2.5, 1};
  const auto sample = [&] {
    ::testing::internal::CaptureStderr();
    metrics_file_after_sample(&metrics, measured, state, log);
    return ::testing::internal::GetCapturedStderr();
  };
  const auto samples_line = [&](int count) {
    return "riravuvavu_samples_total" + metrics.folder_label + " " + std::to_string(count) + "\n";
  };

  // Someone's file at the first name a sample tries: passed over, untouched.
  const std::string taken = metrics_temporary_path(path.string(), metrics.process_id, 0);
  std::ofstream(taken, std::ios::binary) << "someone's file\n";

  EXPECT_EQ(sample(), "");
  ASSERT_NE(read_file(path).find(samples_line(1)), std::string::npos);

  // A reader as an exporter is one: it opens the file without delete sharing,
  // reads it and closes it again, over and over. Every sample still replaces
  // the file, and every read finds one whole file.
  std::atomic<bool> stop{false};
  int reads = 0;
  int torn = 0;
  std::thread exporter([&] {
    while (!stop) {
      Sleep(5);
      const HANDLE handle =
          CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      // The open is refused for the moment of the replace itself.
      if (handle == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        continue;
      }
      const std::string text = read_handle(handle);
      CloseHandle(handle);
      ++reads;
      if (text.rfind("# HELP ", 0) != 0 ||
          !text.ends_with("_pending" + metrics.folder_label + " 0\n")) {
        ++torn;
      }
    }
  });
  std::string errors;
  for (int count = 2; count <= 41; ++count) {
    errors += sample();
    Sleep(2);
  }
  stop = true;
  exporter.join();
  EXPECT_EQ(errors, "");
  EXPECT_GT(reads, 10);
  EXPECT_EQ(torn, 0);
  EXPECT_NE(read_file(path).find(samples_line(41)), std::string::npos);

  // A reader that holds the file for long: the sample says so once and
  // leaves the file as it was; the next sample after the reader is gone
  // writes it.
  const HANDLE reader = open_reader(path, FILE_SHARE_READ);
  const std::string held = read_handle(reader);
  EXPECT_EQ(sample(), "riravuvavu: cannot write " + path.string() + ": " + std::strerror(EACCES) +
                          "; trying again at every sample\n");
  EXPECT_EQ(sample(), "");
  EXPECT_EQ(read_handle(reader), held);
  CloseHandle(reader);
  EXPECT_EQ(sample(), "riravuvavu: " + path.string() + " is written again\n");
  EXPECT_NE(read_file(path).find(samples_line(44)), std::string::npos);

  EXPECT_EQ(read_file(taken), "someone's file\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 2);
}

}  // namespace

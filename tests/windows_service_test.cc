// The Windows service's parts that need no service manager: its answer to
// each control, standard error's lines as events, the settings from a
// registry key, and the recovery actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_service_parts.h"

namespace {

TEST(ServiceAnswerControl, StopAndShutdownStopInterrogateAnswersTheRestAreRefused) {
  const struct {
    DWORD control;
    bool stop;
    DWORD result;
  } cases[] = {
      {SERVICE_CONTROL_STOP, true, NO_ERROR},
      {SERVICE_CONTROL_SHUTDOWN, true, NO_ERROR},
      {SERVICE_CONTROL_INTERROGATE, false, NO_ERROR},
      {SERVICE_CONTROL_PAUSE, false, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_PARAMCHANGE, false, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_PRESHUTDOWN, false, ERROR_CALL_NOT_IMPLEMENTED},
      {200, false, ERROR_CALL_NOT_IMPLEMENTED},  // a control of the service's own range
  };
  for (const auto& c : cases) {
    const ServiceControlAnswer answer = service_answer_control(c.control);
    EXPECT_EQ(answer.stop, c.stop) << c.control;
    EXPECT_EQ(answer.result, c.result) << c.control;
  }
}

// The line-end "\r" ending the first chunk is held back until its "\n" arrives in the next chunk,
// so a "\r\n" split across writes still ends one line and no "\r" is kept.
TEST(EventLines, WholeLinesWithoutLineEndsInTheOrderWritten) {
  EventLines lines;
  EXPECT_EQ(event_lines_add(&lines, "riravuvavu: one\r"), std::vector<std::string>{});
  EXPECT_EQ(event_lines_add(&lines, "\nriravuvavu: tw"),
            std::vector<std::string>{"riravuvavu: one"});
  // The empty line between the two "\r\n" pairs is not returned, so blank lines never become
  // events; "last" has no line end yet and stays pending.
  EXPECT_EQ(event_lines_add(&lines, "o\r\n\r\n3,4.0,0.00\r\nlast"),
            (std::vector<std::string>{"riravuvavu: two", "3,4.0,0.00"}));
  // Finishing hands over the unterminated tail, and a second finish returns nothing because the
  // tail is not kept after it is flushed.
  EXPECT_EQ(event_lines_finish(&lines), std::vector<std::string>{"last"});
  EXPECT_EQ(event_lines_finish(&lines), std::vector<std::string>{});
}

// Only the program's name at the start is replaced by the service's name; a results line without
// that prefix passes through unchanged, only widened to UTF-16.
TEST(EventText, TheProgramsNameBecomesTheServices) {
  EXPECT_EQ(event_text("riravuvavu: no results.dat in C:\\Bench yet", L"RiravUvavu-lab2"),
            L"RiravUvavu-lab2: no results.dat in C:\\Bench yet");
  EXPECT_EQ(event_text("97,52.5,0.00", L"RiravUvavu"), L"97,52.5,0.00");
}

// Each test gets a fresh key under the current user's hive, and TearDown closes and deletes it, so
// values never carry over from one test to the next.
class ServiceSettingsRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  // The byte count includes the terminating null, as registry string data does: "0.5" is (3 + 1) *
  // 2 = 8 bytes.
  void set_text(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
    RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  static constexpr wchar_t kKey[] = L"Software\\RiravUvavuServiceTest\\Parameters";
  HKEY key_ = nullptr;
};

TEST_F(ServiceSettingsRead, FolderIntervalAndMetricsFile) {
  // The REG_EXPAND_SZ Folder is expanded against this process's environment, so the variable must
  // be set before the read: "%RIRAVUVAVU_TEST_ROOT%\\Bench" becomes "C:\\Data\\Bench".
  SetEnvironmentVariableW(L"RIRAVUVAVU_TEST_ROOT", L"C:\\Data");
  set_text(L"Folder", L"%RIRAVUVAVU_TEST_ROOT%\\Bench", REG_EXPAND_SZ);
  set_text(L"Interval", L"0.5");
  set_text(L"MetricsFile", L"C:\\textfile_inputs\\riravuvavu.prom");
  std::wstring folder;
  ServiceSettings settings;
  std::string reason;
  ASSERT_TRUE(service_settings_read(key_, &folder, &settings, &reason)) << reason;
  EXPECT_EQ(folder, L"C:\\Data\\Bench");
  EXPECT_EQ(settings.interval, "0.5");
  EXPECT_EQ(settings.metrics_file, "C:\\textfile_inputs\\riravuvavu.prom");
}

TEST_F(ServiceSettingsRead, IntervalAsANumberAndNoMetricsFile) {
  set_text(L"Folder", L"D:\\Bench");
  // A REG_DWORD Interval comes back as decimal text, 900 as "900", the same form as a string
  // value; an absent MetricsFile leaves an empty string.
  const DWORD seconds = 900;
  RegSetValueExW(key_, L"Interval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds),
                 sizeof seconds);
  std::wstring folder;
  ServiceSettings settings;
  std::string reason;
  ASSERT_TRUE(service_settings_read(key_, &folder, &settings, &reason)) << reason;
  EXPECT_EQ(settings.interval, "900");
  EXPECT_EQ(settings.metrics_file, "");
}

TEST_F(ServiceSettingsRead, NoFolderIsAReason) {
  set_text(L"Interval", L"300");
  std::wstring folder;
  ServiceSettings settings;
  std::string reason;
  EXPECT_FALSE(service_settings_read(key_, &folder, &settings, &reason));
  EXPECT_NE(reason.find("no Folder"), std::string::npos) << reason;
}

TEST(ServiceEnterFolder, AFolderThatCannotBeEnteredIsNamed) {
  std::string reason;
  EXPECT_FALSE(service_enter_folder(L"C:\\no such folder\\bench", &reason));
  // rfind at position 0 tests for a prefix only, since the error number that follows "(error "
  // depends on the system.
  EXPECT_EQ(
      reason.rfind(
          "riravuvavu: cannot enter the service's Folder C:\\no such folder\\bench (error ", 0),
      0u)
      << reason;
}

TEST(ServiceRestartActions, RestartAMinuteAfterEveryFailureCountedAfreshEachDay) {
  RestartActions restart;
  service_restart_actions(&restart);
  EXPECT_EQ(restart.record.dwResetPeriod, 86400u);
  ASSERT_EQ(restart.record.cActions, 3u);
  // The record points into restart's own actions array, so it is only usable while that object
  // lives.
  EXPECT_EQ(restart.record.lpsaActions, restart.actions);
  for (const SC_ACTION& action : restart.actions) {
    // Each of the three actions restarts after 60000 ms, one minute; the failure count resets
    // after 86400 s, one day.
    EXPECT_EQ(action.Type, SC_ACTION_RESTART);
    EXPECT_EQ(action.Delay, 60000u);
  }
}

}  // namespace

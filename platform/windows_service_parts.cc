/*
 * Implements the parts of the service that need no service manager. service_answer_control maps
 * each control to a stop flag and a handler result. event_lines_add and event_lines_finish cut
 * standard error's bytes into lines, carrying an unfinished line in EventLines between calls.
 * event_text swaps the program's prefix for the service's name. service_settings_read reads
 * Folder, Interval and MetricsFile, and service_enter_folder then makes that folder the working
 * folder. service_restart_actions fills a self-contained failure-actions record.
 */
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_service_parts.h"
#include "platform/windows_text.h"

namespace {

// A string value, REG_EXPAND_SZ expanded; false when there is none.
bool read_text(HKEY key, const wchar_t* name, std::wstring* value) {
  DWORD size = 0;
  // Without RRF_NOEXPAND a REG_EXPAND_SZ value comes expanded, as REG_SZ.
  constexpr DWORD kFlags = RRF_RT_REG_SZ;
  if (RegGetValueW(key, nullptr, name, kFlags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return false;
  }
  // The first call's size counts bytes, not characters; the one spare element always leaves a null
  // in the string.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(key, nullptr, name, kFlags, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  // Cutting at the first null drops the terminator and any padding, and find always succeeds
  // because the buffer was zero-filled.
  text.resize(text.find(L'\0'));
  *value = text;
  return true;
}

}  // namespace

ServiceControlAnswer service_answer_control(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      return {true, NO_ERROR};
    case SERVICE_CONTROL_INTERROGATE:
      return {false, NO_ERROR};
    default:
      return {false, ERROR_CALL_NOT_IMPLEMENTED};
  }
}

std::vector<std::string> event_lines_add(EventLines* lines, std::string_view bytes) {
  std::vector<std::string> whole;
  lines->partial.append(bytes);
  std::size_t start = 0;
  // Each pass takes one whole line. For example, partial "ab\r\ncd" yields "ab", and start ends at
  // 4, so "cd" stays for the next call.
  for (std::size_t end; (end = lines->partial.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = lines->partial.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) whole.push_back(std::move(line));
  }
  lines->partial.erase(0, start);
  return whole;
}

std::vector<std::string> event_lines_finish(EventLines* lines) {
  // A line end is appended so that a pending partial line comes out whole. For example, "cd" with
  // no line end is returned as "cd".
  std::vector<std::string> rest = event_lines_add(lines, "\n");
  lines->partial.clear();
  return rest;
}

std::wstring event_text(std::string_view line, std::wstring_view service_name) {
  constexpr std::string_view kProgram = "riravuvavu: ";
  if (line.substr(0, kProgram.size()) == kProgram) {
    return std::wstring(service_name) + L": " + windows_wide(line.substr(kProgram.size()));
  }
  return windows_wide(line);
}

bool service_settings_read(HKEY parameters, std::wstring* folder, ServiceSettings* settings,
                           std::string* reason) {
  if (!read_text(parameters, L"Folder", folder) || folder->empty()) {
    *reason =
        "riravuvavu: the service has no Folder in its Parameters key: the benchmark's "
        "folder is not known\n";
    return false;
  }
  std::wstring text;
  DWORD seconds = 0;
  DWORD size = sizeof seconds;
  // Interval is taken as text first, then as a DWORD written in decimal. With neither value
  // present, settings->interval is left unchanged.
  if (read_text(parameters, L"Interval", &text)) {
    settings->interval = windows_utf8(text);
  } else if (RegGetValueW(parameters, nullptr, L"Interval", RRF_RT_REG_DWORD, nullptr, &seconds,
                          &size) == ERROR_SUCCESS) {
    settings->interval = std::to_string(seconds);
  }
  if (read_text(parameters, L"MetricsFile", &text)) settings->metrics_file = windows_utf8(text);
  return true;
}

bool service_enter_folder(const std::wstring& folder, std::string* reason) {
  if (SetCurrentDirectoryW(folder.c_str())) return true;
  *reason = "riravuvavu: cannot enter the service's Folder " + windows_utf8(folder) + " (error " +
            std::to_string(GetLastError()) + ")\n";
  return false;
}

void service_restart_actions(RestartActions* restart) {
  constexpr DWORD kRestartDelayMilliseconds = 60 * 1000;
  constexpr DWORD kResetPeriodSeconds = 24 * 60 * 60;
  for (SC_ACTION& action : restart->actions)
    action = {SC_ACTION_RESTART, kRestartDelayMilliseconds};
  restart->record = {};
  restart->record.dwResetPeriod = kResetPeriodSeconds;
  restart->record.cActions = 3;
  // The record points into restart's own array, so it stays valid only while restart lives and is
  // not moved.
  restart->record.lpsaActions = restart->actions;
}

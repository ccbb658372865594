// The parts of the Windows service that need no service manager, for its
// tests: the answer to each control, the lines of standard error as events,
// the settings read from a registry key, and the recovery actions.
#ifndef RIRAVUVAVU_PLATFORM_WINDOWS_SERVICE_PARTS_H_
#define RIRAVUVAVU_PLATFORM_WINDOWS_SERVICE_PARTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/service.h"
#include "platform/win32_types.h"

// What the service does on a control of the service manager: Stop and
// Shutdown stop it (as Ctrl+C stops the console program); Interrogate only
// asks for the status; every other control is not for this service.
struct ServiceControlAnswer {
  bool stop;
  DWORD result;  // what the handler returns to the manager
};
ServiceControlAnswer service_answer_control(DWORD control);

// Standard error's bytes, cut into lines for the event log: a line is sent
// once its line end has come, without its CR LF; empty lines are dropped.
struct EventLines {
  std::string partial;  // bytes after the last line end
};
std::vector<std::string> event_lines_add(EventLines* lines, std::string_view bytes);
// What is left when standard error closes: the last line without a line end.
std::vector<std::string> event_lines_finish(EventLines* lines);

// An event's text for a line of standard error, in UTF-16: the program's
// name that starts the line ("riravuvavu: ") becomes the service's, so that
// the events of two services tell which folder they are about.
std::wstring event_text(std::string_view line, std::wstring_view service_name);

// The service's settings from its Parameters key (open for reading): false,
// with a reason for the event log, when the folder is not there.
bool service_settings_read(HKEY parameters, std::wstring* folder, ServiceSettings* settings,
                           std::string* reason);

// Makes folder the working folder: false, with a reason that names it, when
// it cannot be entered.
bool service_enter_folder(const std::wstring& folder, std::string* reason);

// Recovery actions: restart a minute after each of the first three failures
// of a day, then again a minute after each failure.
struct RestartActions {
  SC_ACTION actions[3];
  SERVICE_FAILURE_ACTIONSW record;
};
void service_restart_actions(RestartActions* restart);

#endif  // RIRAVUVAVU_PLATFORM_WINDOWS_SERVICE_PARTS_H_

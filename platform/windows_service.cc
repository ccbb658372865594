// The Windows service: StartServiceCtrlDispatcher gives the main thread to
// the service manager, which calls service_main on a thread of its own; the
// monitor runs there. Controls come on the main thread (on_control).
//
// Standard error becomes the write end of a pipe; a thread reads its lines
// and reports each to the event log. Before the service reports that it
// stopped, the write end is closed and that thread has sent the last lines.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/service.h"
#include "platform/stop.h"
#include "platform/win32_types.h"
#include "platform/windows_service_parts.h"
#include "platform/windows_service_stop.h"

namespace {

constexpr wchar_t kEventSource[] = L"RiravUvavu";
constexpr DWORD kEventReason = 1;  // the message "%1" of the program's message table
// How long the manager waits for a report while the service starts or stops.
constexpr DWORD kWaitHintMilliseconds = 10000;
constexpr DWORD kStoppedGraceMilliseconds = 5000;

int (*g_monitor)(const ServiceSettings&) = nullptr;
int g_exit_status = 0;
std::atomic<bool> g_stopped_by_request{false};
std::wstring g_name;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_event_log = nullptr;
HANDLE g_errors_read = nullptr;
std::thread g_errors_reader;

void report_status(DWORD state, DWORD exit_status = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  if (exit_status != 0) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exit_status);
  }
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
    status.dwWaitHint = kWaitHintMilliseconds;
  }
  SetServiceStatus(g_status_handle, &status);
}

void report_event(WORD type, const std::wstring& text) {
  if (g_event_log == nullptr) return;
  const wchar_t* strings[] = {text.c_str()};
  ReportEventW(g_event_log, type, 0, kEventReason, nullptr, 1, 0, strings, nullptr);
}

void read_errors() {
  EventLines lines;
  char bytes[4096];
  DWORD count = 0;
  while (ReadFile(g_errors_read, bytes, sizeof bytes, &count, nullptr) && count > 0) {
    for (const std::string& line : event_lines_add(&lines, std::string_view(bytes, count))) {
      report_event(EVENTLOG_WARNING_TYPE, event_text(line, g_name));
    }
  }
  for (const std::string& line : event_lines_finish(&lines)) {
    report_event(EVENTLOG_WARNING_TYPE, event_text(line, g_name));
  }
}

// Standard error, the C runtime's and the process's, into the pipe;
// standard output to NUL.
void redirect_output() {
  g_event_log = RegisterEventSourceW(nullptr, kEventSource);
  std::freopen("NUL", "w", stdout);
  HANDLE write_end = nullptr;
  if (!CreatePipe(&g_errors_read, &write_end, nullptr, 0)) return;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_TEXT);
  if (descriptor == -1 || _dup2(descriptor, 2) != 0) return;
  _close(descriptor);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  g_errors_reader = std::thread(read_errors);
}

// The reader sends what is left once the write end closes.
void finish_errors() {
  if (!g_errors_reader.joinable()) return;
  std::fflush(stderr);
  _close(2);
  g_errors_reader.join();
}

// The end of a stop: once the manager knows that the service stopped, the
// dispatcher returns on the main thread, which ends the process (should it
// not, this thread ends it after a few seconds).
void report_stopped() {
  finish_errors();
  g_stopped_by_request.store(true);
  report_status(SERVICE_STOPPED);
  Sleep(kStoppedGraceMilliseconds);
}

// A stop request on a thread of its own: the handler returns to the manager
// at once, before the process ends.
DWORD WINAPI request_stop(void*) {
  service_request_stop();
  return 0;
}

// Restart after a failure, unless the service has recovery actions already
// (an administrator's own).
void set_recovery_actions() {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return;
  const SC_HANDLE service = OpenServiceW(
      manager, g_name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG | SERVICE_START);
  if (service != nullptr) {
    alignas(SERVICE_FAILURE_ACTIONSW) BYTE current[8192];
    DWORD needed = 0;
    const bool known = QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, current,
                                            sizeof current, &needed);
    if (known && reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(current)->cActions == 0) {
      RestartActions restart;
      service_restart_actions(&restart);
      ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &restart.record);
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*) {
  const ServiceControlAnswer answer = service_answer_control(control);
  if (answer.stop) {
    report_status(SERVICE_STOP_PENDING);
    const HANDLE stopper = CreateThread(nullptr, 0, request_stop, nullptr, 0, nullptr);
    if (stopper != nullptr) {
      CloseHandle(stopper);
    } else {
      service_request_stop();
    }
  }
  return answer.result;
}

void WINAPI service_main(DWORD, wchar_t** arguments) {
  g_name = arguments[0];
  g_status_handle = RegisterServiceCtrlHandlerExW(g_name.c_str(), on_control, nullptr);
  if (g_status_handle == nullptr) return;
  report_status(SERVICE_START_PENDING);
  redirect_output();
  service_end_stops_with(report_stopped);

  std::wstring folder;
  ServiceSettings settings;
  std::string reason;
  HKEY parameters = nullptr;
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + g_name + L"\\Parameters";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &parameters) != ERROR_SUCCESS) {
    reason =
        "riravuvavu: the service has no Parameters key (HKLM\\SYSTEM\\CurrentControlSet\\"
        "Services\\NAME\\Parameters) with the benchmark's Folder\n";
  } else {
    service_settings_read(parameters, &folder, &settings, &reason);
    RegCloseKey(parameters);
  }
  if (reason.empty()) service_enter_folder(folder, &reason);
  if (!reason.empty()) {
    std::fputs(reason.c_str(), stderr);
    g_exit_status = 1;
  } else {
    set_recovery_actions();
    report_status(SERVICE_RUNNING);
    g_exit_status = g_monitor(settings);
  }
  finish_errors();
  report_status(SERVICE_STOPPED, static_cast<DWORD>(g_exit_status));
}

}  // namespace

int platform_run_service(int (*monitor)(const ServiceSettings&)) {
  g_monitor = monitor;
  // A service of its own process: the name is not looked at.
  wchar_t no_name[] = L"";
  const SERVICE_TABLE_ENTRYW services[] = {{no_name, service_main}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(services)) return -1;
  // The monitor's thread may hold a lock of the C runtime that ExitProcess's
  // clean-up would wait for.
  if (g_stopped_by_request.load()) TerminateProcess(GetCurrentProcess(), 0);
  return g_exit_status;
}

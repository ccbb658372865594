// POSIX has no service manager of this kind: systemd runs the program as it
// is, in the folder that its unit names.
#include "platform/service.h"

int platform_run_service(int (*)(const ServiceSettings&)) {
  return -1;
}

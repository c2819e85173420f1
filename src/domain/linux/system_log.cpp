/*
 * Opens the system log once across all threads with call_once, then sends each line at error
 * priority.
 */
#include "domain/linux/system_log.h"

#include <syslog.h>

#include <mutex>

namespace gf::domain {

void SystemLogLine(const std::string& line) {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("Gleanfield", LOG_PID | LOG_PERROR, LOG_USER); });
  syslog(LOG_ERR, "%s", line.c_str());
}

}  // namespace gf::domain

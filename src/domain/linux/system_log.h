// The windowed program's system log (syslog, facility user). Lines also go to
// standard error so that a program started from a terminal shows them.
#pragma once

#include <string>

namespace gf::domain {

void SystemLogLine(const std::string& line);

}  // namespace gf::domain

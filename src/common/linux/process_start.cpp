#include "common/linux/process_start.h"

#include <fstream>
#include <sstream>
#include <string>

namespace gf {

std::optional<uint64_t> ProcessStartTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name may hold blanks and parentheses; fields resume after
  // the last ")" with field 3. The start time is field 22.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  // At most 19 digits always fit in 64 bits.
  if (field.empty() || field.size() > 19 ||
      field.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  uint64_t ticks = 0;
  for (char digit : field) ticks = ticks * 10 + static_cast<uint64_t>(digit - '0');
  return ticks;
}

}  // namespace gf

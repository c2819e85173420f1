// The two commands of gleanfield-cli. Each returns the program's exit status
// and reports failures on stderr.
#pragma once

#include <string>

#include "cli_options.h"

namespace gf::cli {

int RunDevices(const Options& options);
int RunScan(const Options& options, const std::string& command_line);

}  // namespace gf::cli

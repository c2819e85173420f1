// gleanfield-cli: lists the helper's devices, and scans a partition or disk
// image for lost files, recovering them into a folder. Speaks to
// GleanfieldHelper over its socket only.
#include <cstdio>
#include <string>
#include <vector>

#include "cli_options.h"
#include "commands.h"
#include "helper_session.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  gf::cli::ParseResult parsed = gf::cli::ParseArguments(args);
  if (!parsed.options) {
    std::fprintf(stderr, "gleanfield-cli: %s\n\n%s", parsed.error.c_str(), gf::cli::kUsage);
    return gf::cli::kExitUsage;
  }
  const gf::cli::Options& options = *parsed.options;
  std::string command_line = "gleanfield-cli";
  for (const std::string& arg : args) command_line += " " + arg;

  gf::cli::InstallInterruptHandler();
  switch (options.command) {
    case gf::cli::Command::kHelp:
      std::fputs(gf::cli::kUsage, stdout);
      return gf::cli::kExitOk;
    case gf::cli::Command::kDevices:
      return gf::cli::RunDevices(options);
    case gf::cli::Command::kScan:
      return gf::cli::RunScan(options, command_line);
  }
  return gf::cli::kExitFailure;
}

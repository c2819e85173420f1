// Runs a shell command line for a test's setup and gives back what it printed.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace gf::test {

// Standard output with its trailing blanks and line ends removed; empty when
// the command could not be started.
inline std::string RunAndRead(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace gf::test

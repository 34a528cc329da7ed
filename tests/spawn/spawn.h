// One host program started without a shell and waited for: the tests'
// sessions and the benchmarks start the programs and the host's tools
// through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace spawning {

struct Spawn {
  // The program and its arguments; a program named without a slash is
  // found along PATH.
  std::vector<std::string> args;
  // The whole environment, NAME=value each.
  std::vector<std::string> env;
  std::string in = "/dev/null";   // standard input, read from this file
  std::string out = "/dev/null";  // standard output, made or emptied
  bool errors_to_out = false;     // standard error joins standard output
  std::string dir;                // the start folder; empty: ours
};

// Starts the program and waits for its end: its wait status, or nothing
// when it could not be started.
std::optional<int> spawn_and_wait(const Spawn& spawn);

// This process's own environment, NAME=value each.
std::vector<std::string> our_environment();

}  // namespace spawning

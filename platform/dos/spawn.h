// One host program start through posix_spawn: its file actions and
// attributes, made ready together and destroyed together.
#pragma once

#include <spawn.h>

#include <initializer_list>

namespace dos {

class SpawnSetup {
 public:
  // The child gets the default disposition of each signal named (those
  // this machine ignores or catches for itself) and no signal blocked.
  explicit SpawnSetup(std::initializer_list<int> default_signals);
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

}  // namespace dos

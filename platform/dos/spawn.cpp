/*
 * Prepares the attributes and an empty set of file actions for posix_spawn, which users extend
 * before the start, and frees both with the object.
 */
#include "platform/dos/spawn.h"

#include <signal.h>

namespace dos {

SpawnSetup::SpawnSetup(std::initializer_list<int> default_signals) {
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : default_signals) sigaddset(&defaults, signal);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  // Without these flags posix_spawn disregards both sets, and ignored signals would stay ignored
  // in the child.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

SpawnSetup::~SpawnSetup() {
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

}  // namespace dos

#include "platform/drives/unfinished.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace dos {
namespace {

constexpr int kSlots = 20;  // as many as a program has handles

// What a signal handler must reach, so it lives outside every object. A
// slot holds a host path, or a removal that only the main thread calls.
struct Slot {
  volatile sig_atomic_t used = 0;
  UnfinishedRemoval* removal = nullptr;
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];

Slot* free_slot(int& index) {
  for (index = 0; index < kSlots; ++index)
    if (!g_slots[index].used) return &g_slots[index];
  index = -1;
  return nullptr;
}

void take(Slot& slot) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.used = 1;
}

}  // namespace

int unfinished_file(const std::string& host_path) {
  if (host_path.size() >= PATH_MAX) return -1;
  int index = -1;
  Slot* slot = free_slot(index);
  if (slot == nullptr) return -1;
  slot->removal = nullptr;
  std::memcpy(slot->path, host_path.c_str(), host_path.size() + 1);
  take(*slot);
  return index;
}

int unfinished_file(UnfinishedRemoval& removal) {
  int index = -1;
  Slot* slot = free_slot(index);
  if (slot == nullptr) return -1;
  slot->removal = &removal;
  slot->path[0] = '\0';
  take(*slot);
  return index;
}

void finished_file(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used = 0;
}

void remove_unfinished_files() {
  for (Slot& slot : g_slots) {
    if (!slot.used) continue;
    if (slot.removal != nullptr)
      slot.removal->remove_unfinished();
    else
      unlink(slot.path);
    slot.used = 0;
  }
}

// Async-signal-safe: unlink only.
void unlink_unfinished_host_files() {
  for (Slot& slot : g_slots)
    if (slot.used && slot.removal == nullptr) unlink(slot.path);
}

}  // namespace dos

#include "platform/drives/unfinished.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace dos {
namespace {

constexpr int kSlots = 20;  // as many as a program has handles

// What a signal handler must reach, so it lives outside every object.
struct Slot {
  volatile sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
};
Slot g_slots[kSlots];

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];

int index_of(int sig) {
  for (int i = 0; i < int(sizeof kEndingSignals / sizeof(int)); ++i)
    if (kEndingSignals[i] == sig) return i;
  return -1;
}

// Async-signal-safe: unlink only.
void remove_all() {
  for (Slot& slot : g_slots)
    if (slot.used) unlink(slot.path);
}

// Removes the unfinished files, lets the handler that was there before
// do its part (give the terminal back), then ends as the signal would.
void on_ending_signal(int sig, siginfo_t* info, void* context) {
  remove_all();
  const int at = index_of(sig);
  if (at >= 0) {
    const struct sigaction& before = g_previous[at];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr)
      before.sa_sigaction(sig, info, context);
    else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN)
      before.sa_handler(sig);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int unfinished_file(const std::string& host_path) {
  if (host_path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.used) continue;
    std::memcpy(slot.path, host_path.c_str(), host_path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    return i;
  }
  return -1;
}

void finished_file(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used = 0;
}

void remove_unfinished_files_on_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int i = 0; i < int(sizeof kEndingSignals / sizeof(int)); ++i) {
    const int sig = kEndingSignals[i];
    struct sigaction before {};
    if (sigaction(sig, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
      continue;
    g_previous[i] = before;
    struct sigaction action {};
    action.sa_sigaction = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace dos

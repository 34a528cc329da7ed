#include "platform/console/host_terminal.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/signals.h"

namespace console::host {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr int kErrors = 2;
constexpr size_t kGiveBackRoom = 128;
constexpr size_t kFarewellRoom = 4096;
constexpr int kPaintWaitMs = 100;  // longest wait for a paint being written

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

struct Record {
  termios saved{};
  std::atomic<int> saved_ok{0};
  std::atomic<int> raw{0};
  std::atomic<int> painting{0};  // a painter thread is inside write()
  std::atomic<int> ending{0};    // the program ends: no paint starts
  std::atomic<int> events{0};
  std::atomic<int> continues{0};      // SIGCONTs seen
  std::atomic<int> stop_asked{0};     // continues when the last SIGTSTP came
  std::atomic<pid_t> stop_sender{0};  // of the last SIGTSTP; 0: the terminal
  std::atomic<pid_t> child{0};
  std::atomic<int> hold_interrupts{0};
  std::atomic<int> interrupts{0};  // SIGINTs kept while held
  std::atomic<int> wake_fd{-1};
  char give_back[kGiveBackRoom] = {};
  std::atomic<size_t> give_back_size{0};
  char farewell[kFarewellRoom] = {};
  std::atomic<size_t> farewell_size{0};
};
Record g;

}  // namespace

void write_out(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(kOutput, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

uint64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 +
         static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void end_as(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

namespace {

void sleep_ms(int ms) {
  timespec ts{0, static_cast<long>(ms) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void tell(int event) {
  g.events.fetch_or(event);
  const int fd = g.wake_fd.load();
  if (fd < 0) return;
  const char wake = 'w';
  [[maybe_unused]] const ssize_t n = ::write(fd, &wake, 1);
}

}  // namespace

void note_event(int sig, pid_t sender) {
  if (sig == SIGCONT) g.continues.fetch_add(1);
  if (sig == SIGTSTP) {
    g.stop_asked = g.continues.load();
    g.stop_sender = sender;
  }
  tell(sig == SIGWINCH ? kResized : sig == SIGTSTP ? kStop : kContinued);
}

bool save_modes() {
  if (tcgetattr(kInput, &g.saved) != 0) return false;
  g.saved_ok = 1;
  return true;
}

bool enter_raw() {
  if (!g.saved_ok) return false;
  termios raw = g.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                        INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(kInput, TCSANOW, &raw) != 0) return false;
  g.raw = 1;
  return true;
}

void restore_modes() {
  if (g.saved_ok) tcsetattr(kInput, TCSANOW, &g.saved);
  g.raw = 0;
}

bool raw() { return g.raw != 0; }

void set_give_back(std::string_view bytes) {
  const size_t size = bytes.size() < kGiveBackRoom ? bytes.size() : 0;
  g.give_back_size = 0;
  if (size > 0) std::memcpy(g.give_back, bytes.data(), size);
  g.give_back_size = size;
}

void give_back() {
  g.ending = 1;
  for (int waited = 0; g.painting.load() != 0 && waited < kPaintWaitMs;
       ++waited)
    sleep_ms(1);
  write_out(g.give_back, g.give_back_size.load());
  restore_modes();
  const size_t farewell = g.farewell_size.exchange(0);
  for (size_t done = 0; done < farewell;) {
    const ssize_t n = ::write(kErrors, g.farewell + done, farewell - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void set_farewell(std::string_view text) {
  const size_t size = std::min(text.size(), kFarewellRoom);
  g.farewell_size = 0;
  std::memcpy(g.farewell, text.data(), size);
  g.farewell_size = size;
}

bool begin_paint_write() {
  if (g.ending.load() != 0) return false;
  g.painting = 1;
  if (g.ending.load() == 0) return true;
  g.painting = 0;
  return false;
}

void end_paint_write() { g.painting = 0; }

void lend_to(pid_t c) { g.child = c; }

pid_t child() { return g.child.load(); }

void set_event_wake(int fd) { g.wake_fd = fd; }

void hold_interrupts(bool held) { g.hold_interrupts.store(held ? 1 : 0); }

bool take_interrupt() { return g.interrupts.exchange(0) != 0; }

uint8_t take_events() { return static_cast<uint8_t>(g.events.exchange(0)); }

int continues() { return g.continues.load(); }

int stop_asked() { return g.stop_asked.load(); }

bool stop_for_child() {
  const pid_t sender = g.stop_sender.load();
  if (sender <= 0) return false;  // the terminal stops the whole family
  return sender == getppid() || getpgid(sender) != getpgrp();
}

void stop_process(int continues_before) {
  // A continue that came after the stop was asked ends it before it began.
  if (g.continues.load() != continues_before) return;
  // The signal is sent to this very thread while it is blocked here, then
  // the default action, then it is let in: the kernel stops the process
  // before the unblock returns, and it returns once the process is
  // continued. A SIGTSTP from elsewhere that stops the process first (a
  // parent's, passed on) leaves ours pending, and the SIGCONT that ends
  // the stop discards it; raised only after that stop, it would stop the
  // process again. Where the kernel refuses the stop (a process group no
  // shell controls) it returns at once.
  sigset_t tstp;
  sigset_t old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &tstp, &old);
  raise(SIGTSTP);
  platform::signals::default_stop();
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // A SIGTSTP that came before the stop (the family's, passed on by a
  // parent) was part of this stop, not another one.
  g.events.fetch_and(~kStop);
  platform::signals::catch_stop();
}

}  // namespace console::host

#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/console/host_terminal.h"
#include "platform/drives/unfinished.h"

namespace platform::signals {

namespace host = console::host;

namespace {

// Signals that end the program; each does what SIGTERM does.
constexpr int kEnding[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT,
                           SIGUSR1, SIGUSR2, SIGALRM};
// Faults of the program itself: nothing can wait for the main thread.
constexpr int kFaults[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// How long the main thread has to come to a safe point once a signal came,
// and to end in order once it has begun (the alarm then ends it at once).
constexpr unsigned kGraceSeconds = 2;
constexpr unsigned kEndingSeconds = 5;
// How long a child asked to end is waited for before it is killed.
constexpr int kChildWaitMs = 2000;

static_assert(std::atomic<int>::is_always_lock_free);

struct State {
  std::atomic<int> pending{0};
  std::atomic<int> ending{0};  // the main thread is ending the program
  std::atomic<int> hold_interrupts{0};
  std::atomic<int> interrupts{0};  // SIGINTs kept while held
  int wake_read = -1;
  int wake_write = -1;
  void (*shutdown)() = nullptr;
};
State g;

void sleep_ms(int ms) {
  timespec ts{0, static_cast<long>(ms) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A child is continued too, so that a stopped one takes the signal now.
void signal_child(pid_t child, int sig) {
  kill(child, sig);
  kill(child, SIGCONT);
}

// Async-signal-safe: what can be done without the main thread.
[[noreturn]] void end_from_handler(int sig, int child_signal) {
  const pid_t child = host::child();
  if (child > 0) signal_child(child, child_signal);
  dos::unlink_unfinished_host_files();
  host::give_back();
  host::end_as(sig);
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  const pid_t child = host::child();
  if (g.ending.load() != 0) {
    // Only the last resort interrupts an end in order.
    if (sig == SIGALRM) end_from_handler(g.pending.load(), SIGKILL);
  } else if (child > 0 && (sig == SIGINT || sig == SIGQUIT)) {
    // Ctrl-C and Ctrl-\ belong to the child while it runs, as with
    // system(); DOS does not end the parent either.
  } else if (sig == SIGINT && g.hold_interrupts.load() != 0) {
    g.interrupts.store(1);
  } else {
    int first = 0;
    // A second ending signal, or the main thread too slow to come to it.
    if (!g.pending.compare_exchange_strong(first, sig))
      end_from_handler(first, SIGKILL);
    if (child > 0) signal_child(child, sig);
    alarm(kGraceSeconds);
    const char wake = 's';
    [[maybe_unused]] const ssize_t n = ::write(g.wake_write, &wake, 1);
  }
  errno = saved_errno;
}

void on_fault(int sig) { end_from_handler(sig, SIGTERM); }

// A stop's sender is told too: a stop the child sent the family, or the
// terminal did, has reached the child already.
void on_event_signal(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  const bool sent = info->si_code == SI_USER || info->si_code == SI_TKILL;
  host::note_event(sig, sent ? info->si_pid : 0);
  errno = saved_errno;
}

void catch_event(int sig) {
  struct sigaction action {};
  action.sa_sigaction = on_event_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(sig, &action, nullptr);
}

void catch_signal(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

bool ignored(int sig) {
  struct sigaction before {};
  return sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
}

// The child is asked to end as the program does and waited for, so that
// it does not stay behind on the terminal; one that will not end is
// killed.
void end_child(int sig) {
  const pid_t child = host::child();
  if (child <= 0) return;
  signal_child(child, sig);
  int status = 0;
  for (int waited = 0; waited < kChildWaitMs; waited += 10) {
    if (waitpid(child, &status, WNOHANG) != 0) {
      host::lend_to(0);
      return;
    }
    sleep_ms(10);
  }
  kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  host::lend_to(0);
}

}  // namespace

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int wake[2] = {-1, -1};
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g.wake_read = wake[0];
    g.wake_write = wake[1];
  }
  for (const int sig : kEnding)
    if (!ignored(sig)) catch_signal(sig, on_ending_signal);
  for (const int sig : kFaults) catch_signal(sig, on_fault);
}

void tell_terminal_events() {
  for (const int sig : {SIGWINCH, SIGTSTP, SIGCONT}) catch_event(sig);
}

void default_stop() { signal(SIGTSTP, SIG_DFL); }

void hold_interrupts(bool held) { g.hold_interrupts.store(held ? 1 : 0); }

bool take_interrupt() { return g.interrupts.exchange(0) != 0; }

void catch_stop() { catch_event(SIGTSTP); }

int wake_fd() { return g.wake_read; }

int pending() { return g.pending.load(); }

void end_if_pending() {
  if (const int sig = g.pending.load(); sig != 0) end_program(sig);
}

void woken() {
  char drain[16];
  while (::read(g.wake_read, drain, sizeof drain) > 0) {
  }
  end_if_pending();
}

void end_program(int sig) {
  g.pending = sig;
  g.ending = 1;
  alarm(kEndingSeconds);
  end_child(sig);
  dos::remove_unfinished_files();
  if (g.shutdown != nullptr) g.shutdown();
  host::give_back();
  host::end_as(sig);
}

void on_end(void (*shutdown)()) { g.shutdown = shutdown; }

}  // namespace platform::signals

#include "platform/console/host_terminal.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace console::host {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr size_t kGiveBackRoom = 128;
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
  std::atomic<int> continues{0};   // SIGCONTs seen
  std::atomic<int> stop_asked{0};  // continues when the last SIGTSTP came
  std::atomic<pid_t> child{0};
  std::atomic<int> wake_fd{-1};
  char give_back[kGiveBackRoom] = {};
  std::atomic<size_t> give_back_size{0};
};
Record g;

// The signals that end the program at once, as they would by default.
constexpr int kFatal[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT,
                          SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
// Faults of the program itself: a child is asked to end with SIGTERM.
bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL ||
         sig == SIGABRT;
}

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

// The child is asked to end as well and waited for, so that it does not
// stay behind on the terminal.
void end_child(int sig) {
  const pid_t c = g.child.exchange(0);
  if (c <= 0) return;
  kill(c, sig);
  int status = 0;
  while (waitpid(c, &status, 0) < 0 && errno == EINTR) {
  }
}

void on_ending_signal(int sig) {
  // Ctrl-C while a child runs is the child's; DOS does not end the parent.
  if (sig == SIGINT && g.child.load() > 0) return;
  end_child(sig);
  give_back();
  end_as(sig);
}

void on_fatal_signal(int sig) {
  end_child(is_fault(sig) ? SIGTERM : sig);
  give_back();
  end_as(sig);
}

void on_event_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGCONT) g.continues.fetch_add(1);
  if (sig == SIGTSTP) g.stop_asked = g.continues.load();
  tell(sig == SIGWINCH ? kResized : sig == SIGTSTP ? kStop : kContinued);
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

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

void install_handlers(int wake_fd) {
  g.wake_fd = wake_fd;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP})
    install(sig, on_ending_signal, SA_RESTART);
  for (const int sig : kFatal) install(sig, on_fatal_signal, SA_RESTART);
  if (wake_fd < 0) return;
  for (const int sig : {SIGWINCH, SIGTSTP, SIGCONT})
    install(sig, on_event_signal, SA_RESTART);
}

uint8_t take_events() { return static_cast<uint8_t>(g.events.exchange(0)); }

int continues() { return g.continues.load(); }

int stop_asked() { return g.stop_asked.load(); }

void stop_process(int continues_before) {
  // A continue that came after the stop was asked ends it before it began.
  if (g.continues.load() != continues_before) return;
  // The default action, and the signal sent to this very thread with it
  // open here: the kernel stops the process before raise returns, and
  // raise returns once the process is continued. Where the kernel refuses
  // the stop (a process group no shell controls) it returns at once.
  signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigset_t old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, &old);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // A SIGTSTP that came before the stop (the family's, passed on by a
  // parent) was part of this stop, not another one.
  g.events.fetch_and(~kStop);
  install(SIGTSTP, on_event_signal, SA_RESTART);
}

}  // namespace console::host

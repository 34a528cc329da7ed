// The console on the host terminal: raw mode, the screen model painted in
// UTF-8 and 16 colours, key sequences decoded. The terminal is given back
// as it was on every way out, signals included.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console/device.h"
#include "platform/console/key_decoder.h"
#include "platform/console/painter.h"
#include "platform/settings.h"

namespace console {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h";  // colours off, cursor shown

// What a signal handler needs to give the terminal back. A handler can
// reach nothing else, so this one record lives outside the console.
struct HostTerminal {
  volatile sig_atomic_t raw = 0;        // raw mode is in force
  volatile sig_atomic_t suspended = 0;  // a child has the terminal
  termios saved{};
  int wake_fd = -1;  // write end of the self-pipe a resize is told on
};
HostTerminal g_host;

void write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// The terminal's own modes back. Async-signal-safe.
void restore_modes() {
  if (g_host.raw) tcsetattr(kInput, TCSANOW, &g_host.saved);
  g_host.raw = 0;
}

// Async-signal-safe: only write and tcsetattr.
void give_back_terminal() {
  write_all(kOutput, kGiveBack, sizeof kGiveBack - 1);
  restore_modes();
}

void on_ending_signal(int sig) {
  // Ctrl-C while a child runs is the child's; DOS does not end the parent.
  if (sig == SIGINT && g_host.suspended) return;
  const int saved_errno = errno;
  give_back_terminal();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  if (g_host.wake_fd >= 0) {
    const char wake = 'w';
    [[maybe_unused]] const ssize_t n = ::write(g_host.wake_fd, &wake, 1);
  }
  errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

uint64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 +
         static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

class TerminalConsole final : public Device {
 public:
  TerminalConsole(const platform::Settings& settings, bool keys_from_terminal)
      : Device(settings.inherited.console_fd),
        keys_from_terminal_(keys_from_terminal) {
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_ = wake[0];
      g_host.wake_fd = wake[1];
    }
    if (keys_from_terminal_ && tcgetattr(kInput, &g_host.saved) == 0)
      saved_ = true;
    install(SIGINT, on_ending_signal);
    install(SIGTERM, on_ending_signal);
    install(SIGHUP, on_ending_signal);
    install(SIGWINCH, on_resize);
    enter_raw();
    measure();
    out_.reserve(32 * 1024);  // a full repaint fits without growing
  }
  ~TerminalConsole() override {
    shutdown();
    if (wake_read_ >= 0) ::close(wake_read_);
    if (g_host.wake_fd >= 0) ::close(g_host.wake_fd);
    g_host.wake_fd = -1;
  }
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void flush() override { paint(); }

  void suspend() override {
    paint(kGiveBack);
    restore_modes();
    g_host.suspended = 1;
  }

  void resume() override {
    g_host.suspended = 0;
    enter_raw();
    measure();
    // The child drew on the terminal with its own painter; ours is stale.
    painter_.invalidate();
    painter_.beeps_heard(block().beeps);
    paint();
  }

 private:
  void at_key_wait() override { paint(); }

  void finish() override {
    paint(kGiveBack);
    restore_modes();
  }

  bool fetch_keys() override {
    std::string keys;
    for (;;) {
      pollfd fds[2] = {{kInput, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      const int ready =
          poll(fds, wake_read_ >= 0 ? 2 : 1, decoder_.timeout_ms(now_ms()));
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && (fds[1].revents & POLLIN)) on_resized();
      if (ready > 0 && fds[0].revents != 0 && !take_input(keys)) return false;
      decoder_.idle(now_ms(), keys);
      if (!keys.empty()) {
        push_keys(keys);
        return true;
      }
    }
  }

  // Reads what the terminal sent; false at its end (hang-up, end of file).
  bool take_input(std::string& keys) {
    uint8_t bytes[256];
    const ssize_t n = ::read(kInput, bytes, sizeof bytes);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    const uint64_t now = now_ms();
    for (ssize_t i = 0; i < n; ++i) {
      if (keys_from_terminal_)
        decoder_.feed(bytes[i], now, keys);
      else
        keys += static_cast<char>(bytes[i]);
    }
    return true;
  }

  void on_resized() {
    char drain[64];
    while (::read(wake_read_, drain, sizeof drain) > 0) {
    }
    measure();
    painter_.invalidate();
    paint();
  }

  void measure() {
    winsize ws{};
    if (ioctl(kOutput, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
      cols_ = ws.ws_col;
      rows_ = ws.ws_row;
    }
  }

  bool too_small() const { return cols_ < kCols || rows_ < kRows; }

  // One write() for the whole update and the tail after it.
  void paint(std::string_view tail = {}) {
    out_.clear();
    if (too_small()) {
      if (shown_size_ != cols_ * 1000 + rows_) {
        char message[128];
        std::snprintf(message, sizeof message,
                      "\x1b[0m\x1b[H\x1b[2JVoskari needs a terminal of at "
                      "least %d x %d; this one is %d x %d.",
                      kCols, kRows, cols_, rows_);
        out_ = message;
        shown_size_ = cols_ * 1000 + rows_;
      }
      painter_.invalidate();
      painter_.beeps_heard(block().beeps);
    } else {
      shown_size_ = 0;
      painter_.paint(block(), out_);
    }
    out_ += tail;
    write_all(kOutput, out_.data(), out_.size());
  }

  void enter_raw() {
    if (!saved_) return;
    termios raw = g_host.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                          INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(kInput, TCSANOW, &raw) == 0) g_host.raw = 1;
  }

  const bool keys_from_terminal_;
  bool saved_ = false;  // the terminal's own settings are known
  int wake_read_ = -1;
  int cols_ = kCols;
  int rows_ = kRows;
  int shown_size_ = 0;  // the size the message names; 0 when not shown
  Painter painter_;
  KeyDecoder decoder_;
  std::string out_;
};

}  // namespace

std::unique_ptr<Console> open_terminal(const platform::Settings& settings,
                                       bool keys_from_terminal) {
  return std::make_unique<TerminalConsole>(settings, keys_from_terminal);
}

}  // namespace console

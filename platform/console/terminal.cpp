// The console on the host terminal: raw mode on the alternate screen, the
// screen model painted in the terminal's own sequences and the locale's
// character set, key sequences decoded. A painter thread paints while the
// program works; the terminal is given back as it was on every way out,
// signals and Ctrl-Z included.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/console/charset.h"
#include "platform/console/device.h"
#include "platform/console/host_input.h"
#include "platform/console/host_terminal.h"
#include "platform/console/paint_schedule.h"
#include "platform/console/painter.h"
#include "platform/console/screen_view.h"
#include "platform/console/terminal_caps.h"
#include "platform/console/terminal_hold.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace console {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
using dos::ctl::kCtrlC;
using dos::ctl::kCtrlZ;
constexpr uint64_t kInputCheckMs = 10;  // how often output looks for Ctrl-C
constexpr int kResizeWaitMs = 300;      // for the terminal to take 80 x 25

void write_all(const std::string& bytes) {
  host::write_out(bytes.data(), bytes.size());
}

bool in_foreground() { return tcgetpgrp(kInput) == getpgrp(); }

struct Size {
  int cols = kCols;
  int rows = kRows;
};

// The terminal's size now; the model's own when it cannot be asked.
Size measured() {
  winsize ws{};
  if (ioctl(kOutput, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return {};
  return {ws.ws_col, ws.ws_row};
}

// Below 80 x 24 the screen cannot be shown; 24 rows show it through a view.
bool too_small(Size size) {
  return size.cols < kCols || size.rows < ScreenView::kLeastRows;
}

// Keys that are no keys of the program: Ctrl-Z stops the family, and
// while the window is too small only Ctrl-C is taken.
struct Sorted {
  std::string keys;
  bool stop = false;
};

Sorted sort_keys(const std::string& keys, bool too_small) {
  Sorted out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto key = static_cast<uint8_t>(keys[i]);
    // An extended key is two bytes; its scan code is no control key.
    const size_t length = key == 0 && i + 1 < keys.size() ? 2 : 1;
    if (length == 1 && key == kCtrlZ) {
      out.stop = true;
    } else if (!too_small || (length == 1 && key == kCtrlC)) {
      out.keys.append(keys, i, length);
    }
    i += length - 1;
  }
  return out;
}

class TerminalConsole final : public Device {
 public:
  TerminalConsole(const platform::Settings& settings, TerminalCaps caps,
                  bool keys_from_terminal)
      : Device(settings.inherited.console_fd),
        caps_(std::move(caps)),
        charset_(Charset::for_codeset(Charset::locale_codeset())),
        painter_(caps_, charset_),
        input_(keys_from_terminal, false, settings.esc_delay_ms, charset_) {
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_ = wake[0];
      wake_write_ = wake[1];
    }
    if (keys_from_terminal) host::save_modes();
    // A child draws on the screen its parent keeps; only the first program
    // enters the alternate screen and leaves it at the end.
    owns_screen_ = !inherited();
    host::set_give_back(give_back_bytes(owns_screen_));
    host::set_event_wake(wake_write_);
    platform::signals::install();
    platform::signals::tell_terminal_events();
    host::enter_raw();
    if (owns_screen_) write_all(caps_.enter_screen);
    size_ = measured();
    if (owns_screen_ && too_small(size_)) ask_for_size();
    out_.reserve(32 * 1024);  // a full repaint fits without growing
    start_painter();
  }
  ~TerminalConsole() override {
    shutdown();
    if (wake_read_ >= 0) ::close(wake_read_);
  }
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void begin_edit() override { lock_.lock(); }
  void end_edit() override {
    if (!schedule_.pending()) {
      schedule_.changed(host::now_ms());
      wake_painter();
    }
    lock_.unlock();
  }

  void flush() override {
    const std::lock_guard<std::mutex> hold(paint_lock_);
    if (hold_.paints()) paint();
  }

  void suspend() override {
    const std::lock_guard<std::mutex> hold(paint_lock_);
    if (hold_.paints()) paint(give_back_bytes(false));
    host::restore_modes();
    hold_.lend();
  }

  // The child stopped (Ctrl-Z): the family stops with it, this program
  // last, so that the shell finds the child stopped when it takes the
  // terminal.
  void child_stopped() override {
    {
      const std::lock_guard<std::mutex> hold(paint_lock_);
      hold_.child_stopped();
    }
    host::stop_process(host::continues());
  }

  void resume() override {
    const std::lock_guard<std::mutex> hold(paint_lock_);
    // The child drew on the terminal with its own painter; ours is stale.
    painter_.beeps_heard(snapshot().beeps);
    carry_out(hold_.take_back());
  }

 private:
  void at_key_wait() override { flush(); }

  void finish() override {
    {
      const std::lock_guard<std::mutex> hold(paint_lock_);
      if (hold_.paints()) paint();
      stopping_ = true;
      wake_painter();
    }
    if (painter_thread_.joinable()) painter_thread_.join();
    host::give_back();
    if (wake_write_ >= 0) ::close(wake_write_);
  }

  // Ctrl-C typed while the program works ends it at its next output, as
  // DOS notices it at character output; other keys wait in the type-ahead.
  void after_output() override {
    if (!input_.from_terminal() || ending_) return;
    const uint64_t now = host::now_ms();
    if (now - last_input_check_ < kInputCheckMs) return;
    last_input_check_ = now;
    poll_keys();
    if (break_waiting()) {
      ending_ = true;
      end_by_break();
    }
  }

  void poll_keys() override {
    if (!input_.from_terminal()) return;
    pollfd fd{kInput, POLLIN, 0};
    if (poll(&fd, 1, 0) > 0) {
      std::string keys;
      input_.read(keys);
      accept(keys);
    }
  }

  bool fetch_keys() override {
    std::string keys;
    while (keys.empty()) {
      if (!input_.wait(keys)) return false;
      accept(keys);  // a refused character beeps, even with no key
    }
    return true;
  }

  // Puts the keys in the type-ahead that the program may have. The size
  // is asked afresh: no lock is taken that a slow paint may hold.
  void accept(const std::string& keys) {
    // A character without a byte is refused aloud, once for what came.
    if (input_.take_refused() > 0) {
      const Edit edit(*this);
      screen().beep();
    }
    const Sorted sorted = sort_keys(keys, too_small(measured()));
    push_keys(sorted.keys);
    if (sorted.stop) kill(0, SIGTSTP);  // the whole family, as the tty does
  }

  // What gives the terminal back: colours off, the cursor shown, and the
  // shell's own screen when this program took the alternate one. A
  // terminal without one (the Linux console) is cleared in its own
  // colours instead of staying in the program's.
  std::string give_back_bytes(bool leave_screen) const {
    std::string bytes = caps_.reset + caps_.show_cursor;
    if (!leave_screen) return bytes;
    return bytes +
           (caps_.leave_screen.empty() ? caps_.clear : caps_.leave_screen);
  }

  // The xterm request for 80 x 25, and a short wait for a size that will
  // do. A window of 24 rows is left as the user made it.
  void ask_for_size() {
    write_all("\x1b[8;25;80t");
    for (int waited = 0; waited < kResizeWaitMs && too_small(size_);
         waited += 20) {
      timespec ts{0, 20 * 1000000L};
      nanosleep(&ts, nullptr);
      size_ = measured();
    }
  }

  // The model as it is now, taken under the edit lock; what it shows is
  // painted from here on.
  Frame snapshot() {
    const std::lock_guard<std::mutex> hold(lock_);
    schedule_.painted(host::now_ms());
    return Frame::of(block());
  }

  // One write() for the whole update and the tail after it. Called with
  // the paint lock held, never the edit lock: a slow terminal holds up
  // only the painting, not the program's next change of the screen.
  void paint(const std::string& tail = {}) {
    size_ = measured();
    const Frame frame = snapshot();
    out_.clear();
    if (too_small(size_)) {
      append_size_message(frame);
    } else {
      shown_size_ = 0;
      painter_.leave_out(view_.left_out_for(frame, size_.rows));
      painter_.paint(frame, out_);
    }
    out_ += tail;
    if (!host::begin_paint_write()) return;
    write_all(out_);
    host::end_paint_write();
  }

  void append_size_message(const Frame& frame) {
    if (shown_size_ != size_.cols * 1000 + size_.rows) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "Voskari needs a terminal of at least %d x %d; this one "
                    "is %d x %d.\r\nMake the window at least %d x %d, or "
                    "press Ctrl-C to leave.",
                    kCols, ScreenView::kLeastRows, size_.cols, size_.rows,
                    kCols, ScreenView::kLeastRows);
      out_ = caps_.reset + caps_.clear + message;
      shown_size_ = size_.cols * 1000 + size_.rows;
    }
    painter_.invalidate();
    painter_.beeps_heard(frame.beeps);
  }

  // Does what a change of the hold asks. Called with the paint lock held.
  void carry_out(const TerminalHold::Steps& steps) {
    if (steps.give_back) {
      write_all(give_back_bytes(true));
      host::restore_modes();
    }
    if (steps.pass_on && host::child() > 0 && host::stop_for_child())
      kill(host::child(), SIGTSTP);
    if (steps.retake) {
      host::enter_raw();
      // Again after a stop, which left it; entering it twice is harmless.
      write_all(caps_.enter_screen);
    }
    if (steps.repaint) {
      painter_.invalidate();
      paint();
    }
  }

  void start_painter() {
    // Signals are the main thread's; the painter takes only its own faults.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    painter_thread_ = std::thread([this] { paint_while_working(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void wake_painter() const {
    if (wake_write_ < 0) return;
    const char wake = 'p';
    [[maybe_unused]] const ssize_t n = ::write(wake_write_, &wake, 1);
  }

  // The painter thread: paints what changed when the schedule says, and
  // carries out what the signals told.
  void paint_while_working() {
    for (;;) {
      int timeout = -1;
      bool stop = false;
      {
        const std::lock_guard<std::mutex> hold(paint_lock_);
        if (stopping_) return;
        stop = on_events(host::take_events());
        if (!stop) timeout = paint_when_due();
      }
      if (stop) {
        stop_then_go_on();
        continue;
      }
      pollfd fd{wake_read_, POLLIN, 0};
      if (poll(&fd, 1, timeout) > 0) {
        char drain[64];
        while (::read(wake_read_, drain, sizeof drain) > 0) {
        }
      }
    }
  }

  // Paints when the schedule says; the milliseconds until it says so
  // next, -1 when nothing is pending. Called with the paint lock held.
  int paint_when_due() {
    const uint64_t now = host::now_ms();
    if (const auto due = pending_due()) {
      if (!hold_.paints())
        snapshot();  // nobody to paint for: the change is dropped
      else if (now >= *due)
        paint();
    }
    const auto next = pending_due();
    if (!next) return -1;
    return static_cast<int>(*next > now ? *next - now : 0);
  }

  std::optional<uint64_t> pending_due() {
    const std::lock_guard<std::mutex> hold(lock_);
    return schedule_.due();
  }

  // The hand-over of Ctrl-Z, once the terminal is given back: the process
  // stops here, in this thread, and goes on when it is continued (at once
  // where the stop is refused); then the terminal is taken again. The
  // SIGCONT that ended the stop is counted by then, and asks for nothing
  // more, or its handler runs just after and the terminal is taken once
  // more, which changes nothing.
  void stop_then_go_on() {
    host::stop_process(host::stop_asked());
    const std::lock_guard<std::mutex> hold(paint_lock_);
    continues_seen_ = host::continues();
    carry_out(hold_.continued(in_foreground()));
  }

  // True when the process is to stop now. A stop told together with a
  // continue is carried out first, in the hold as it was before the
  // continue: a parent that comes to the family's Ctrl-Z only after fg
  // finds its child's stop already over, and must not take it for a new
  // stop of the running child. Where the continue came first,
  // stop_process still stops.
  bool on_events(uint8_t events) {
    if (events & host::kStop) {
      const TerminalHold::Steps steps = hold_.stop();
      carry_out(steps);
      if (steps.stop) return true;
    }
    if ((events & host::kContinued) && host::continues() != continues_seen_) {
      continues_seen_ = host::continues();
      carry_out(hold_.continued(in_foreground()));
    }
    if ((events & host::kResized) && hold_.paints()) {
      painter_.invalidate();
      paint();
    }
    return false;
  }

  TerminalCaps caps_;
  Charset charset_;
  bool owns_screen_ = true;
  bool ending_ = false;  // Ctrl-C was noticed: no output looks again
  int wake_read_ = -1;
  int wake_write_ = -1;
  uint64_t last_input_check_ = 0;

  // The model's schedule, under lock_, the edit lock; held only for a
  // change of the model or a copy of it.
  std::mutex lock_;
  PaintSchedule schedule_;

  // What paints, under paint_lock_ (taken before lock_, never after).
  std::mutex paint_lock_;
  Size size_;
  int shown_size_ = 0;  // the size the message names; 0 when not shown
  Painter painter_;
  ScreenView view_;
  TerminalHold hold_;
  int continues_seen_ = 0;  // SIGCONTs whose take-back is done
  bool stopping_ = false;
  std::string out_;

  HostInput input_;
  std::thread painter_thread_;
};

}  // namespace

std::unique_ptr<Console> open_terminal(const platform::Settings& settings,
                                       bool keys_from_terminal) {
  std::string why;
  std::optional<TerminalCaps> caps =
      TerminalCaps::for_terminal(std::getenv("TERM"), why);
  if (!caps) {
    std::fprintf(stderr, "%s: %s; use a terminal such as xterm.\n",
                 program_invocation_short_name, why.c_str());
    std::exit(1);
  }
  return std::make_unique<TerminalConsole>(settings, std::move(*caps),
                                           keys_from_terminal);
}

}  // namespace console

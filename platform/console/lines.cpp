// The console of a tool started from a shell: it writes like a
// command-line program, below the shell's text, without clearing or taking
// over the terminal. Escape sequences are dropped and every byte is its
// glyph in the locale's character set; the terminal is raw only while a
// key is read, and typed lines are echoed as DOS echoes them.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/charset.h"
#include "platform/console/device.h"
#include "platform/console/host_input.h"
#include "platform/console/host_terminal.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/settings.h"

namespace console {

namespace {

using dos::ctl::kBackspace;
using dos::ctl::kBell;
using dos::ctl::kCtrlZ;
using dos::ctl::kEscape;
using dos::ctl::kLineFeed;
using dos::ctl::kReturn;
using dos::ctl::kTab;
constexpr size_t kFlushAt = 4096;

// CON output as a command-line program writes it: the controls DOS acts on
// as they are, escape sequences (colours, clearing, cursor moves) dropped,
// every other byte its glyph.
class LineFilter {
 public:
  explicit LineFilter(const Charset& charset) : charset_(charset) {}

  void take(uint8_t byte, std::string& out) {
    switch (state_) {
      case State::Escape:
        state_ = byte == '[' ? State::Csi : State::Ground;
        return;
      case State::Csi:
        if (byte >= 0x40 && byte <= 0x7E) state_ = State::Ground;
        return;
      case State::Ground:
        break;
    }
    if (byte == kEscape) {
      state_ = State::Escape;
    } else if (byte == kBell || byte == kBackspace || byte == kTab ||
               byte == kLineFeed || byte == kReturn) {
      out += static_cast<char>(byte);
    } else {
      out += charset_.glyph(byte);
    }
  }

 private:
  enum class State : uint8_t { Ground, Escape, Csi };
  const Charset& charset_;
  State state_ = State::Ground;
};

class LineConsole final : public Device {
 public:
  LineConsole(const platform::Settings& settings, bool keys_from_terminal)
      : Device(settings.inherited.console_fd),
        keys_from_terminal_(keys_from_terminal),
        charset_(Charset::for_codeset(Charset::locale_codeset())),
        filter_(charset_),
        input_(keys_from_terminal, true, settings.esc_delay_ms, charset_) {
    block().lines = 1;  // a child of this tool writes lines too
    if (keys_from_terminal_) host::save_modes();
    host::set_give_back({});
    host::install_handlers(-1);
  }
  ~LineConsole() override { shutdown(); }
  LineConsole(const LineConsole&) = delete;
  LineConsole& operator=(const LineConsole&) = delete;

  using Device::write;
  void write(const uint8_t* bytes, size_t count) override {
    // The model stays current for the BIOS and children.
    Device::write(bytes, count);
    bool line_ended = false;
    for (size_t i = 0; i < count; ++i) {
      filter_.take(bytes[i], out_);
      line_ended = line_ended || bytes[i] == kLineFeed;
    }
    // Each line is seen as soon as it ends, as a terminal's stdout is.
    if (line_ended || out_.size() >= kFlushAt) flush();
  }

  void flush() override {
    host::write_out(out_.data(), out_.size());
    out_.clear();
  }

  void suspend() override { flush(); }

  // The child stopped by Ctrl-Z: this tool stops with it.
  void child_stopped() override { raise(SIGTSTP); }

  // Echoed on the terminal as DOS echoes it: Backspace and Esc edit, a
  // full line beeps, Enter echoes a carriage return.
  void read_line(uint8_t* buffer) override {
    const int capacity = buffer[0];
    if (capacity == 0) return;
    std::string text;
    FullLineBell bell;
    for (;;) {
      const bool came_with_previous = typed_ahead();
      const uint8_t key = read_byte();
      if (key == 0) {
        read_byte();  // an extended key: no editing key of ours
        continue;
      }
      if (key == kReturn) break;
      const bool edits = key == kBackspace || key == kEscape;
      if (static_cast<int>(text.size()) >= capacity - 1 && !edits) {
        if (bell.rings(came_with_previous)) echo("\a");
        continue;
      }
      bell.took();
      if (edits) {
        for (size_t n = key == kEscape ? text.size() : 1;
             n > 0 && !text.empty(); --n) {
          text.pop_back();
          echo("\b \b");
        }
      } else {
        text += static_cast<char>(key);
        echo(charset_.glyph(key == kTab ? ' ' : key));
      }
    }
    echo("\r");
    text.copy(reinterpret_cast<char*>(buffer + 2), text.size());
    buffer[2 + text.size()] = kReturn;
    buffer[1] = static_cast<uint8_t>(text.size());
  }

 private:
  void at_key_wait() override { flush(); }

  void finish() override {
    flush();
    host::restore_modes();
  }

  void echo(const std::string& bytes) {
    if (keys_from_terminal_) host::write_out(bytes.data(), bytes.size());
  }

  // Raw mode only for as long as a key is awaited.
  bool fetch_keys() override {
    if (keys_from_terminal_) host::enter_raw();
    std::string keys;
    bool open = true;
    while (open && keys.empty()) {
      open = input_.wait(keys);
      if (input_.take_refused() > 0) echo("\a");
      if (keys_from_terminal_ && stopped_by(keys)) host::enter_raw();
    }
    host::restore_modes();
    push_keys(keys);
    return open || !keys.empty();
  }

  // Ctrl-Z stops the family as the terminal would; true when it did.
  static bool stopped_by(std::string& keys) {
    const size_t at = keys.find(static_cast<char>(kCtrlZ));
    if (at == std::string::npos || (at > 0 && keys[at - 1] == '\0'))
      return false;
    keys.erase(at, 1);
    host::restore_modes();
    kill(0, SIGTSTP);
    return true;
  }

  const bool keys_from_terminal_;
  Charset charset_;
  LineFilter filter_;
  HostInput input_;
  std::string out_;
};

}  // namespace

std::unique_ptr<Console> open_lines(const platform::Settings& settings,
                                    bool keys_from_terminal) {
  return std::make_unique<LineConsole>(settings, keys_from_terminal);
}

}  // namespace console

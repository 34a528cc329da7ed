// What every kind of console shares: the shared block, the ANSI
// interpreter on CON output, the type-ahead ring, key waits with Ctrl-C,
// and DOS line editing. The kinds differ in how keys come in and where the
// screen goes: a host terminal, raw streams, or nowhere (headless).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/console/ansi.h"
#include "platform/console/console.h"
#include "platform/console/shared_memory.h"

namespace console {

// The beep of a line that is full: once for the keys of one paste, once
// for each key typed by hand.
class FullLineBell {
 public:
  // A key that does not fit; true when it beeps. came_with_previous: it
  // was waiting already when the key before it was taken.
  bool rings(bool came_with_previous) {
    const bool ring = !(full_ && came_with_previous);
    full_ = true;
    return ring;
  }
  // A key that the line took (or an edit): the next extra key beeps.
  void took() { full_ = false; }

 private:
  bool full_ = false;
};

class Device : public Console {
 public:
  // Maps the parent's block when one was handed on, else makes a new one.
  explicit Device(std::optional<int> inherited_fd);
  ~Device() override;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  using Console::write;
  void write(const uint8_t* bytes, size_t count) override;
  uint8_t read_byte() override;
  void read_line(uint8_t* buffer) override;
  bool take_break() override;
  Screen& screen() override { return screen_; }
  void flush() override {}
  void suspend() override {}
  void resume() override {}
  int shared_fd() const override { return memory_.fd(); }
  void child_running(int pid) override;
  void set_end_of_input(std::function<void()> handler) override {
    end_of_input_ = std::move(handler);
  }
  // Runs finish once, however often it is called.
  void shutdown() override;

 protected:
  // A new key is about to be read: show (or dump) the screen.
  virtual void at_key_wait() = 0;
  // Waits for input and puts its key bytes in the ring; false at its end.
  virtual bool fetch_keys() = 0;
  // The last screen and the host given back; called once.
  virtual void finish() = 0;
  // CON output has reached the model (Ctrl-C is noticed here, as DOS
  // notices it at character output).
  virtual void after_output() {}
  // Puts keys already typed into the type-ahead without waiting for any.
  virtual void poll_keys() {}

  SharedBlock& block() { return memory_.block(); }
  bool inherited() const { return memory_.inherited(); }
  // Whether a Ctrl-C waits in the type-ahead (a scan code is no Ctrl-C).
  bool break_waiting() const;
  // Whether any key waits in the type-ahead.
  bool keys_waiting() const;
  // Whether a key waits in the type-ahead, with what has come in by now.
  bool typed_ahead() {
    poll_keys();
    return keys_waiting();
  }
  // Appends key bytes to the type-ahead ring as far as they fit; returns
  // how many it took.
  size_t push_keys(std::string_view keys);
  // Ends the program as DOS does on Ctrl-C: "^C", a line break, the host
  // given back, then SIGINT with its default action.
  [[noreturn]] void end_by_break();

 private:
  uint8_t pop_key();
  void echo_at(int cell, uint8_t ch, int& start);

  std::function<void()> end_of_input_;
  SharedMemory memory_;
  Screen screen_;
  AnsiInterpreter ansi_;
  bool shut_ = false;
};

// The kinds, chosen by Console::open.
std::unique_ptr<Console> open_headless(const platform::Settings& settings);
std::unique_ptr<Console> open_terminal(const platform::Settings& settings,
                                       bool keys_from_terminal);
std::unique_ptr<Console> open_streams(const platform::Settings& settings);
std::unique_ptr<Console> open_lines(const platform::Settings& settings,
                                    bool keys_from_terminal);

}  // namespace console

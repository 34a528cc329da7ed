#include "platform/console/device.h"

#include <signal.h>

#include <cstdlib>

#include "platform/console/host_terminal.h"
#include "platform/dos/hdr/dos_codes.h"

namespace console {

namespace {

using dos::ctl::kBackspace;
using dos::ctl::kCtrlC;
using dos::ctl::kEscape;
using dos::ctl::kReturn;
using dos::ctl::kTab;

// The console that exit() must still shut down (one per program).
Device* g_exit_console = nullptr;

void shut_down_at_exit() {
  if (g_exit_console != nullptr) g_exit_console->shutdown();
}

}  // namespace

Device::Device(std::optional<int> inherited_fd)
    : memory_(inherited_fd), screen_(memory_.block()), ansi_(screen_) {
  static const bool registered = std::atexit(shut_down_at_exit) == 0;
  if (registered && g_exit_console == nullptr) g_exit_console = this;
}

Device::~Device() {
  if (g_exit_console == this) g_exit_console = nullptr;
}

// The signal handlers end the child first, whatever kind of console.
void Device::child_running(int pid) { host::lend_to(pid); }

void Device::shutdown() {
  if (shut_) return;
  shut_ = true;
  finish();
}

void Device::write(const uint8_t* bytes, size_t count) {
  {
    const Edit edit(*this);
    ansi_.feed(bytes, count);
  }
  after_output();
}

size_t Device::push_keys(std::string_view keys) {
  SharedBlock& b = block();
  size_t taken = 0;
  for (const char key : keys) {
    const uint32_t next = (b.keys_tail + 1) % kTypeAhead;
    if (next == b.keys_head % kTypeAhead) break;
    b.keys[b.keys_tail % kTypeAhead] = static_cast<uint8_t>(key);
    b.keys_tail = next;
    ++taken;
  }
  return taken;
}

bool Device::break_waiting() const {
  const SharedBlock& b = memory_.block();
  bool scan_code = b.scan_pending != 0;
  for (uint32_t i = b.keys_head % kTypeAhead; i != b.keys_tail % kTypeAhead;
       i = (i + 1) % kTypeAhead) {
    if (!scan_code && b.keys[i] == kCtrlC) return true;
    scan_code = !scan_code && b.keys[i] == 0;
  }
  return false;
}

bool Device::take_break() {
  poll_keys();
  if (!break_waiting()) return false;
  // Everything up to the Ctrl-C goes with it, as DOS drops the type-ahead.
  bool scan_code = block().scan_pending != 0;
  while (keys_waiting()) {
    const uint8_t key = pop_key();
    if (!scan_code && key == kCtrlC) break;
    scan_code = !scan_code && key == 0;
  }
  block().scan_pending = 0;
  return true;
}

bool Device::keys_waiting() const {
  const SharedBlock& b = memory_.block();
  return b.keys_head % kTypeAhead != b.keys_tail % kTypeAhead;
}

uint8_t Device::pop_key() {
  SharedBlock& b = block();
  const uint8_t key = b.keys[b.keys_head % kTypeAhead];
  b.keys_head = (b.keys_head + 1) % kTypeAhead;
  return key;
}

uint8_t Device::read_byte() {
  // The scan code of an extended key is no new key: it is read at once.
  const bool scan_code = block().scan_pending != 0;
  if (!scan_code) at_key_wait();
  while (!keys_waiting()) {
    if (fetch_keys()) continue;
    if (end_of_input_) end_of_input_();
    end_by_break();
  }
  const uint8_t key = pop_key();
  block().scan_pending = (!scan_code && key == 0) ? 1 : 0;
  if (!scan_code && key == kCtrlC) end_by_break();
  return key;
}

void Device::end_by_break() {
  for (const char ch : std::string_view("^C\r\n"))
    write(static_cast<uint8_t>(ch));
  shutdown();
  host::end_as(SIGINT);
}

// Echoes a typed character in the cell it belongs to. A character in the
// last cell scrolls the screen, and the line's start moves up with it.
void Device::echo_at(int cell, uint8_t ch, int& start) {
  const Edit edit(*this);
  screen_.set_cursor(cell / kCols, cell % kCols);
  screen_.put(ch == kTab ? ' ' : ch, screen_.attribute());
  start -= cell + 1 - (screen_.row() * kCols + screen_.col());
}

void Device::read_line(uint8_t* buffer) {
  const int capacity = buffer[0];
  if (capacity == 0) return;
  uint8_t* const text = buffer + 2;
  int count = 0;
  int start = screen_.row() * kCols + screen_.col();  // first cell of the line
  FullLineBell bell;
  const auto erase_to = [&](int keep) {
    const Edit edit(*this);
    for (int cell = start + keep; cell < start + count; ++cell)
      screen_.set_cell(cell / kCols, cell % kCols,
                       Cell{' ', screen_.attribute()});
    count = keep;
    screen_.set_cursor((start + count) / kCols, (start + count) % kCols);
  };
  for (;;) {
    const bool came_with_previous = typed_ahead();
    const uint8_t key = read_byte();
    if (key == 0) {
      read_byte();  // an extended key: no editing key of ours
      continue;
    }
    if (key == kReturn) {
      text[count] = kReturn;
      buffer[1] = static_cast<uint8_t>(count);
      const Edit edit(*this);
      screen_.teletype(kReturn, screen_.attribute());
      return;
    }
    if (count >= capacity - 1 && key != kBackspace && key != kEscape) {
      if (!bell.rings(came_with_previous)) continue;
      const Edit edit(*this);
      screen_.beep();
      continue;
    }
    bell.took();
    if (key == kBackspace) {
      if (count > 0) erase_to(count - 1);
    } else if (key == kEscape) {
      erase_to(0);
    } else {
      text[count] = key;
      echo_at(start + count, key, start);
      ++count;
    }
  }
}

}  // namespace console

// The console device: the 80 × 25 screen model that ANSI output and the
// BIOS draw on, the keyboard, and the host terminal (or none, headless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
struct Settings;
}

namespace console {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr uint8_t kStartAttribute = 0x07;  // light grey on black
inline constexpr int kTypeAhead = 16384;          // refilled from a script

// One character cell of video memory.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kStartAttribute;

  bool operator==(const Cell&) const = default;
};

// What all programs of one session share, as video memory and the BIOS
// keyboard buffer are shared on a PC. Lives in shared memory; a child maps
// its parent's block. Plain data only.
struct SharedBlock {
  uint32_t magic = 0;
  Cell cells[kRows * kCols];
  uint8_t row = 0;  // cursor, zero-based
  uint8_t col = 0;
  uint8_t attribute = kStartAttribute;  // current attribute of ANSI output
  uint8_t video_mode = 3;
  uint32_t beeps = 0;  // BEL bytes seen, for the screen dumps
  uint32_t screens_dumped = 0;
  uint32_t keys_head = 0;  // type-ahead ring of DOS key bytes
  uint32_t keys_tail = 0;
  uint8_t keys[kTypeAhead] = {};
  uint8_t scan_pending = 0;  // 1 after the 0 of an extended key was read
  uint64_t script_fed = 0;   // bytes of the key script put in the ring
  uint8_t lines = 0;  // 1: a tool from a shell writes lines, not a screen
};

// The screen model: cells, cursor and attribute kept as the BIOS teletype
// keeps them: wrap at column 80, scroll at row 25.
class Screen {
 public:
  explicit Screen(SharedBlock& block) : b_(block) {}

  Cell at(int row, int col) const { return b_.cells[row * kCols + col]; }
  int row() const { return b_.row; }
  int col() const { return b_.col; }
  uint8_t attribute() const { return b_.attribute; }
  void set_attribute(uint8_t a) { b_.attribute = a; }

  // Writes a glyph at the cursor in the attribute and advances, wrapping
  // and scrolling.
  void put(uint8_t ch, uint8_t attr);
  // The same for a run of glyphs, a row's worth at a time.
  void put_run(const uint8_t* glyphs, size_t count, uint8_t attr);
  // Character output as DOS does it: 7 beeps, 8 back, 9 to the next tab
  // stop, 10 down (scrolling), 13 to column 1; every other byte a glyph.
  void teletype(uint8_t byte, uint8_t attr);
  void set_cursor(int row, int col);  // clamped to the screen
  void clear(uint8_t attr);           // blanks in attr, cursor home
  void clear_to_end_of_line(uint8_t attr);
  void scroll_up(uint8_t attr);
  // Writes one cell in place; the cursor does not move.
  void set_cell(int row, int col, Cell cell) {
    b_.cells[row * kCols + col] = cell;
  }
  void beep() { ++b_.beeps; }
  uint32_t beeps() const { return b_.beeps; }
  SharedBlock& block() { return b_; }
  const SharedBlock& block() const { return b_; }

 private:
  SharedBlock& b_;
};

class Console {
 public:
  virtual ~Console() = default;

  // Opens the console the settings ask for: the host terminal, raw
  // streams when standard input or output is not a terminal, or headless
  // with a key script and screen dumps. A child maps its parent's block.
  static std::unique_ptr<Console> open(const platform::Settings& settings);

  // CON output of a run of bytes: ANSI sequences interpreted (one may
  // span runs), every other byte a glyph.
  virtual void write(const uint8_t* bytes, size_t count) = 0;
  void write(uint8_t byte) { write(&byte, 1); }
  // A key wait for one byte, as function 08h reads it: an extended key
  // gives 0, then its scan code. The screen is painted (or dumped) first.
  virtual uint8_t read_byte() = 0;
  // Buffered line input (function 0Ah): echo, Backspace, Esc clears the
  // line, at most buffer[0] - 1 characters, then a beep.
  virtual void read_line(uint8_t* buffer) = 0;

  // Whether a question can be answered: a key waits or may still come
  // (not so for a key script at its end, or input that is no terminal).
  virtual bool can_answer() { return true; }

  // The break check between two steps of work: whether a Ctrl-C was typed.
  // It is taken from the type-ahead, with every key typed before it.
  virtual bool take_break() { return false; }

  // The model that ANSI output and the BIOS services draw on. A change
  // made through it directly is made inside an Edit.
  virtual Screen& screen() = 0;
  // A painter may read the model while the program works: a change made
  // between these two is seen whole or not at all.
  virtual void begin_edit() {}
  virtual void end_edit() {}
  // Paints the host terminal now (before a wait or a child).
  virtual void flush() = 0;
  // Gives the terminal to a child program and takes it back afterwards.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // The child that has the terminal now (0 when it has ended): a signal
  // that ends the program ends it first.
  virtual void child_running(int /*pid*/) {}
  // The child was stopped (Ctrl-Z); returns when it may go on.
  virtual void child_stopped() {}
  // Called when no more key will ever come (end of input): does not
  // return. Without one the program ends as by Ctrl-C.
  virtual void set_end_of_input(std::function<void()> /*handler*/) {}
  // The descriptor of the shared block, handed on to children.
  virtual int shared_fd() const = 0;
  // Last screen dump and the terminal given back; called on every way out.
  virtual void shutdown() = 0;
};

// A change of the screen model made directly, for as long as it lives.
class Edit {
 public:
  explicit Edit(Console& console) : console_(console) { console_.begin_edit(); }
  ~Edit() { console_.end_edit(); }
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;
  Screen& screen() { return console_.screen(); }

 private:
  Console& console_;
};

// Code page 437 glyph of a byte in UTF-8 (byte 0 is a blank).
const char* glyph_utf8(uint8_t byte);

}  // namespace console

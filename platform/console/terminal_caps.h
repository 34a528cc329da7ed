// The sequences a host terminal is driven with: taken from its terminal
// description (terminfo) where it has one, the common ANSI ones otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

struct TerminalCaps {
  std::string enter_screen;  // the alternate screen, where it exists
  std::string leave_screen;
  std::string hide_cursor;
  std::string show_cursor;
  std::string clear;  // the screen blank, the cursor home
  std::string reset;  // every attribute off
  // Everything off, then the colours and blink of a CGA attribute.
  std::array<std::string, 256> sgr;

  // Appends the move of the cursor to a zero-based row and column.
  void append_move(int row, int col, std::string& out) const;

  // A sequence of the description without its delays ("$<5>"), which are
  // meant for the library's own output routine, not for the terminal.
  static std::string without_padding(std::string_view text);

  // The common ANSI sequences, as a terminal without a description gets.
  static const TerminalCaps& fallback();
  // The sequences of the terminal TERM names; nothing when it cannot place
  // the cursor (TERM unset, dumb, or no cursor addressing), with the reason
  // in why as one line for the user.
  static std::optional<TerminalCaps> for_terminal(const char* term,
                                                  std::string& why);

 private:
  std::string cup_;  // terminfo's cursor address; empty: the ANSI form
};

}  // namespace console

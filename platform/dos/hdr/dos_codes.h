// The codes every DOS program knows: the standard handles, the control
// bytes of the console, and the scan codes of the extended keys.
#pragma once

#include <cstdint>

namespace dos {

// The handles DOS opens for every program.
namespace handle {
inline constexpr uint16_t kStdin = 0;
inline constexpr uint16_t kStdout = 1;
inline constexpr uint16_t kStderr = 2;
inline constexpr uint16_t kStdaux = 3;
inline constexpr uint16_t kStdprn = 4;
}  // namespace handle

// Control bytes of console input and output.
namespace ctl {
inline constexpr uint8_t kCtrlC = 3;  // ends the program at a key wait
inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kReturn = 13;
inline constexpr uint8_t kCtrlZ = 26;   // end of a text file
inline constexpr uint8_t kEscape = 27;  // the Esc key; starts ANSI output
}  // namespace ctl

// Scan codes of the extended keys, which a key read reports after a 0.
namespace scan {
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kF1 = 59;  // F1-F10 are 59-68
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
}  // namespace scan

// The word a key read leaves: the scan code high, the character low (0
// for an extended key), as the BIOS keyboard service gives it.
constexpr uint16_t key_word(uint8_t scan_code, uint8_t character = 0) {
  return static_cast<uint16_t>(scan_code << 8 | character);
}

}  // namespace dos

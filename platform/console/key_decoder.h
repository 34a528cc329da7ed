// The keyboard: key sequences of the host terminal (xterm, the Linux
// console, tmux, screen) turned into DOS key bytes, a character or 0 and a
// scan code. A pure class: it is fed bytes with the time they came and told
// the time when none came, so a lone Esc is decided without a clock.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console/cp437.h"
#include "platform/console/csi_params.h"
#include "platform/dos/hdr/dos_codes.h"

namespace console {

class KeyDecoder {
 public:
  // How long an unfinished sequence waits for its next byte before what
  // came of it is typed keys (a lone Esc the Esc key), unless the settings
  // say otherwise.
  static constexpr uint64_t kDefaultEscapeDelayMs = 200;

  explicit KeyDecoder(uint64_t escape_delay_ms = kDefaultEscapeDelayMs)
      : escape_delay_ms_(escape_delay_ms) {}

  // Typed bytes of 128 and more are characters of a single-byte set, each
  // the code page 437 byte of the table (0: none), not UTF-8.
  void use_single_byte(const std::array<uint8_t, 128>& table) {
    single_byte_ = &table;
  }

  // Takes one host byte that came at now_ms; appends DOS key bytes to keys.
  void feed(uint8_t byte, uint64_t now_ms, std::string& keys);
  // Told the time when no byte came: a lone Esc old enough becomes 27.
  void idle(uint64_t now_ms, std::string& keys);
  // Milliseconds until idle may give a key; -1 when nothing waits.
  int timeout_ms(uint64_t now_ms) const;
  // Typed characters that code page 437 has no byte for (ж, €), since the
  // last call: they give no key, and the console beeps for them.
  uint32_t take_refused() {
    const uint32_t n = refused_;
    refused_ = 0;
    return n;
  }

 private:
  enum class State : uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction };

  void ground(uint8_t byte, std::string& keys);
  void escape(uint8_t byte, std::string& keys);
  void csi(uint8_t byte, std::string& keys);
  void csi_final(uint8_t byte, std::string& keys) const;
  void ss3(uint8_t byte, std::string& keys) const;
  void start_csi();

  uint64_t escape_delay_ms_;
  const std::array<uint8_t, 128>* single_byte_ = nullptr;
  State state_ = State::Ground;
  uint64_t last_byte_ms_ =
      0;  // when the unfinished sequence's latest byte came
  CsiParams params_;
  bool private_ = false;
  bool first_ = true;  // no byte after "ESC [" yet
  Utf8Gatherer utf8_;
  uint32_t refused_ = 0;
};

}  // namespace console

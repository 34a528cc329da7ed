/*
 * Turns a script string into key bytes in one pass from left to right. parse_key_script() hands
 * the text between braces to named_key(), which tries the Ctrl letters and then searches the
 * table; other text goes through the UTF-8 gatherer byte by byte. named_key() appends only when it
 * succeeds, so a brace with an unknown name can still be taken as plain text.
 */
#include "platform/console/key_script.h"

#include <cstdint>

#include "platform/console/cp437.h"
#include "platform/console/key_decoder.h"
#include "platform/dos/hdr/dos_codes.h"

namespace console {

namespace {

struct NamedKey {
  std::string_view name;
  uint8_t character;  // 0 for an extended key
  uint8_t scan_code;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", dos::ctl::kReturn, 0}, {"Esc", dos::ctl::kEscape, 0},
    {"Tab", dos::ctl::kTab, 0},      {"Backspace", dos::ctl::kBackspace, 0},
    {"F1", 0, dos::scan::kF1},       {"F2", 0, dos::scan::kF1 + 1},
    {"F3", 0, dos::scan::kF1 + 2},   {"F4", 0, dos::scan::kF1 + 3},
    {"F5", 0, dos::scan::kF1 + 4},   {"F6", 0, dos::scan::kF1 + 5},
    {"F7", 0, dos::scan::kF1 + 6},   {"F8", 0, dos::scan::kF1 + 7},
    {"F9", 0, dos::scan::kF1 + 8},   {"F10", 0, dos::scan::kF1 + 9},
    {"F11", 0, dos::scan::kF11},     {"F12", 0, dos::scan::kF12},
    {"Up", 0, dos::scan::kUp},       {"Down", 0, dos::scan::kDown},
    {"Left", 0, dos::scan::kLeft},   {"Right", 0, dos::scan::kRight},
    {"Home", 0, dos::scan::kHome},   {"End", 0, dos::scan::kEnd},
    {"PgUp", 0, dos::scan::kPgUp},   {"PgDn", 0, dos::scan::kPgDn},
    {"Ins", 0, dos::scan::kIns},     {"Del", 0, dos::scan::kDel},
};

// The key bytes of a name in braces; false when it names no key.
bool named_key(std::string_view name, std::string& keys) {
  constexpr std::string_view kCtrl = "Ctrl-";
  if (name.size() == kCtrl.size() + 1 &&
      name.substr(0, kCtrl.size()) == kCtrl) {
    const char letter = name.back();
    if (letter >= 'A' && letter <= 'Z') {
      // {Ctrl-C} gives 'C' - 'A' + 1 = 3, and {Ctrl-Z} gives 26; a lower-case letter names no key.
      keys += static_cast<char>(letter - 'A' + 1);
      return true;
    }
    return false;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.name != name) continue;
    keys += static_cast<char>(k.character);
    // An extended key is two bytes: 0, then its scan code.
    if (k.character == 0) keys += static_cast<char>(k.scan_code);
    return true;
  }
  return false;
}

}  // namespace

std::string parse_key_script(std::string_view script) {
  std::string keys;
  Utf8Gatherer utf8;
  for (size_t i = 0; i < script.size(); ++i) {
    const auto byte = static_cast<uint8_t>(script[i]);
    if (byte == '{' && !utf8.pending()) {
      // "{{Enter}" types the text "{Enter}": the second brace is skipped here, so it cannot open a
      // name.
      if (i + 1 < script.size() && script[i + 1] == '{') {
        keys += '{';
        ++i;
        continue;
      }
      const size_t close = script.find('}', i + 1);
      if (close != std::string_view::npos &&
          named_key(script.substr(i + 1, close - i - 1), keys)) {
        // The loop's own step then moves past the closing brace.
        i = close;
        continue;
      }
    }
    if (!utf8.take(byte)) continue;
    const char32_t cp = utf8.code_point();
    // A character for which upper_byte_of() gives 0 adds nothing to the keys.
    if (cp < 0x80)
      keys += static_cast<char>(cp);
    else if (const uint8_t b = upper_byte_of(cp))
      keys += static_cast<char>(b);
  }
  return keys;
}

}  // namespace console

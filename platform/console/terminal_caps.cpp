#include "platform/console/terminal_caps.h"

#include <curses.h>
#include <dlfcn.h>
#include <term.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string_view>

namespace console {

namespace {

// CGA colour bits (1 blue, 4 red) to ANSI colour numbers (1 red, 4 blue).
constexpr int kCgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(int n, std::string& out) {
  if (n >= 10) append_number(n / 10, out);
  out += static_cast<char>('0' + n % 10);
}

// Today's form: everything off, foreground, background, blink in one.
std::string ansi_sgr(uint8_t attr) {
  std::string out = "\x1b[0;";
  out += (attr & 0x08) ? '9' : '3';
  out += static_cast<char>('0' + kCgaToAnsi[attr & 0x07]);
  out += ";4";
  out += static_cast<char>('0' + kCgaToAnsi[(attr >> 4) & 0x07]);
  if (attr & 0x80) out += ";5";
  out += 'm';
  return out;
}

// The terminal description library, loaded when a terminal is first
// described: a run whose output is a file or a pipe starts without it.
struct Terminfo {
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::tigetnum) tigetnum = nullptr;
  decltype(&::tiparm) tiparm = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(library, name));
  return into != nullptr;
}

// Every entry set, or none when the library or one of them is missing.
const Terminfo& terminfo() {
  static const Terminfo lib = [] {
    Terminfo t;
    void* library = dlopen(VOSKARI_TINFO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return t;
    if (resolve(library, "setupterm", t.setupterm) &&
        resolve(library, "tigetstr", t.tigetstr) &&
        resolve(library, "tigetnum", t.tigetnum) &&
        resolve(library, "tiparm", t.tiparm))
      return t;
    dlclose(library);
    return Terminfo{};
  }();
  return lib;
}

// The length of a delay at the start of text ("$<5>", "$<2.5*/>"), 0 when
// none stands there.
size_t padding_at(std::string_view text) {
  if (!text.starts_with("$<")) return 0;
  size_t at = 2;
  const size_t digits = at;
  while (at < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[at])) != 0 ||
          text[at] == '.'))
    ++at;
  if (at == digits) return 0;
  while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
  return at < text.size() && text[at] == '>' ? at + 1 : 0;
}

}  // namespace

std::string TerminalCaps::without_padding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    if (const size_t delay = padding_at(text.substr(at))) {
      at += delay;
    } else {
      out += text[at++];
    }
  }
  return out;
}

namespace {

// A string capability, or nothing when the description lacks it. The
// delays of slow terminals are no bytes to send: no terminal of today
// needs them, and written out they show as text.
std::string capability(const char* name) {
  char* value = terminfo().tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return TerminalCaps::without_padding(value);
}

std::string with_parameters(const std::string& cap, long a, long b = 0) {
  if (cap.empty()) return {};
  const char* out = terminfo().tiparm(cap.c_str(), a, b);
  return out != nullptr ? TerminalCaps::without_padding(out) : std::string();
}

// The colours from setaf and setab; a terminal of fewer than 16 colours
// shows the bright ones in bold.
void colours_from_terminfo(TerminalCaps& caps) {
  const std::string setaf = capability("setaf");
  const std::string setab = capability("setab");
  if (setaf.empty() || setab.empty()) return;
  const bool sixteen = terminfo().tigetnum("colors") >= 16;
  const std::string bold = capability("bold");
  const std::string blink = capability("blink");
  for (int attr = 0; attr < 256; ++attr) {
    const int fg = kCgaToAnsi[attr & 0x07];
    const bool bright = (attr & 0x08) != 0;
    std::string sgr = caps.reset;
    if (bright && !sixteen) sgr += bold;
    if (attr & 0x80) sgr += blink;
    sgr += with_parameters(setaf, bright && sixteen ? fg + 8 : fg);
    sgr += with_parameters(setab, kCgaToAnsi[(attr >> 4) & 0x07]);
    caps.sgr[attr] = sgr;
  }
}

void take(std::string& field, const char* name) {
  std::string value = capability(name);
  if (!value.empty()) field = std::move(value);
}

}  // namespace

void TerminalCaps::append_move(int row, int col, std::string& out) const {
  if (!cup_.empty()) {
    out += with_parameters(cup_, row, col);
    return;
  }
  out += "\x1b[";
  append_number(row + 1, out);
  out += ';';
  append_number(col + 1, out);
  out += 'H';
}

const TerminalCaps& TerminalCaps::fallback() {
  static const TerminalCaps caps = [] {
    TerminalCaps c;
    c.enter_screen = "\x1b[?1049h";
    c.leave_screen = "\x1b[?1049l";
    c.hide_cursor = "\x1b[?25l";
    c.show_cursor = "\x1b[?25h";
    c.clear = "\x1b[H\x1b[2J";
    c.reset = "\x1b[0m";
    for (int attr = 0; attr < 256; ++attr)
      c.sgr[attr] = ansi_sgr(static_cast<uint8_t>(attr));
    return c;
  }();
  return caps;
}

std::optional<TerminalCaps> TerminalCaps::for_terminal(const char* term,
                                                       std::string& why) {
  if (term == nullptr || *term == '\0') {
    why = "TERM is not set";
    return std::nullopt;
  }
  int error = 0;
  const Terminfo& lib = terminfo();
  if (lib.setupterm == nullptr ||
      lib.setupterm(term, STDOUT_FILENO, &error) != OK) {
    // No description (or no library to read one): the common sequences,
    // except for a terminal known to have none.
    if (std::strcmp(term, "dumb") != 0) return fallback();
    why = std::string("TERM=") + term + " cannot place the cursor";
    return std::nullopt;
  }
  const std::string cup = capability("cup");
  if (cup.empty()) {
    why = std::string("TERM=") + term + " cannot place the cursor";
    return std::nullopt;
  }
  TerminalCaps caps = fallback();
  // The ANSI form is written without a call per move.
  if (with_parameters(cup, 4, 7) != "\x1b[5;8H" ||
      with_parameters(cup, 24, 79) != "\x1b[25;80H")
    caps.cup_ = cup;
  caps.enter_screen = capability("smcup");
  caps.leave_screen = capability("rmcup");
  caps.hide_cursor = capability("civis");
  caps.show_cursor = capability("cnorm");
  take(caps.clear, "clear");
  take(caps.reset, "sgr0");
  colours_from_terminfo(caps);
  return caps;
}

}  // namespace console

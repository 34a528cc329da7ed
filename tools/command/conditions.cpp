// IF [NOT] ERRORLEVEL n, IF [NOT] EXIST name, IF [NOT] a==b, each with the
// command it runs when the condition holds.
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/interpreter.h"
#include "tools/command/output.h"

namespace command {
namespace {

using dos::ascii_upper;

// The next word of the text, which moves past it.
std::string_view next_word(std::string_view& text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  const size_t end = text.find_first_of(" \t");
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(word.size());
  return word;
}

// A whole number of at most three digits, or -1.
int level_of(std::string_view word) {
  if (word.empty() || word.size() > 3) return -1;
  int value = 0;
  for (const char ch : word) {
    if (ch < '0' || ch > '9') return -1;
    value = value * 10 + (ch - '0');
  }
  return value;
}

// Whether a file the name finds is there; "DIR\NUL" asks for a directory.
bool file_exists(scriptrt::Runtime& rt, const std::string& name) {
  if (name.size() > 4 && ascii_upper(name.substr(name.size() - 4)) == "\\NUL")
    return is_directory(rt, name.substr(0, name.size() - 4));
  dos::Dos& dos = rt.machine.dos();
  uint8_t record[128] = {};
  uint8_t* callers = dos.dta();
  dos.set_dta(record);
  const bool found = static_cast<bool>(dos.find_first(name.c_str(), 0));
  dos.set_dta(callers);
  return found;
}

// "a==b" with or without blanks around the signs; the two texts compared
// as they stand.
bool strings_equal(std::string_view& text, bool& valid) {
  const size_t signs = text.find("==");
  if (signs == std::string_view::npos) {
    valid = false;
    return false;
  }
  std::string_view left = text.substr(0, signs);
  const std::string_view first = next_word(left);
  std::string_view after = text.substr(signs + 2);
  const std::string_view second = next_word(after);
  valid = !first.empty() && next_word(left).empty() && !second.empty();
  text = after;
  return first == second;
}

}  // namespace

bool Interpreter::condition(std::string_view& rest, bool& valid) {
  std::string_view text = rest;
  std::string_view word = next_word(text);
  const bool negated = ascii_upper(word) == "NOT";
  if (negated) {
    rest = text;
    word = next_word(text);
  }
  bool holds = false;
  const std::string keyword = ascii_upper(word);
  if (keyword == "ERRORLEVEL") {
    const int level = level_of(next_word(text));
    valid = level >= 0;
    holds = error_level_ >= level;
  } else if (keyword == "EXIST") {
    const std::string_view name = next_word(text);
    valid = !name.empty();
    holds = valid && file_exists(rt_, std::string(name));
  } else {
    text = rest;
    holds = strings_equal(text, valid);
  }
  rest = text;
  return holds != negated;
}

int Interpreter::if_command(std::string_view arguments) {
  std::string_view rest = arguments;
  bool valid = true;
  const bool holds = condition(rest, valid);
  if (!valid || rest.find_first_not_of(" \t") == std::string_view::npos) {
    out_.line(kSyntaxError);
    error_level_ = 1;  // a line that could not be read failed
    return 1;
  }
  if (holds) execute(rest);
  return 0;
}

}  // namespace command

// The number and text operations on two texts from the input: numbers
// round-trip through their text, arithmetic and comparisons wrap at 32
// bits, no operation writes past a slot's 127 characters, and find_text
// gives the position of the first occurrence.
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "runtime/values.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using scriptrt::TextSlot;

// One byte of each slot is kept for the closing NUL, so 128 bytes hold at most 127 characters.
constexpr size_t kLongest = scriptrt::kSlotSize - 1;

// Each slot alone on the heap: a write past its 128 bytes is caught.
std::unique_ptr<TextSlot> slot_of(const std::string& text) {
  auto slot = std::make_unique<TextSlot>();
  // copy_text cuts what does not fit, so checks that need the slot's real content read it back
  // from the slot rather than from the argument.
  scriptrt::copy_text(text.c_str(), *slot);
  return slot;
}

// The bound keeps the scan inside the slot. A slot that lost its NUL gives 128, which fails every
// length check here instead of reading on into foreign memory.
size_t length_of(const TextSlot& slot) {
  return strnlen(slot.c_str(), scriptrt::kSlotSize);
}

// Keeps the low 32 bits and reads them as a signed number: 2147483647 + 1 is 2147483648 in 64 bits
// and comes back as -2147483648.
int32_t wrap(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// number_to_text gives a canonical text that reads back as the number.
void check_round_trip(int32_t n) {
  TextSlot text;
  scriptrt::number_to_text(n, text);
  // The longest case is "-2147483648": ten digits and the sign.
  fuzz::check(length_of(text) <= 11, "a number's text is at most 11 bytes");
  fuzz::check(scriptrt::text_to_number(text) == n,
              "a number reads back from its text");
  TextSlot again;
  scriptrt::number_to_text(scriptrt::text_to_number(text), again);
  fuzz::check(std::strcmp(text, again) == 0, "a number's text is canonical");
}

// The operation overwrites its left operand, so each call gets a fresh slot and no result leaks
// into the next check. The right operand is passed as a plain C string and may be longer than a
// slot.
void check_number(void (*op)(TextSlot&, const char*), const std::string& left,
                  const std::string& right, int32_t expected,
                  const char* what) {
  auto target = slot_of(left);
  op(*target, right.c_str());
  fuzz::check(scriptrt::text_to_number(*target) == expected, what);
}

void check_arithmetic(const std::string& a, const std::string& b) {
  // The texts need not be numbers: whatever text_to_number reads from them is the operand. Held in
  // 64 bits, the sum, difference and product of two 32-bit values cannot overflow before wrap cuts
  // them.
  const int64_t x = scriptrt::text_to_number(a.c_str());
  const int64_t y = scriptrt::text_to_number(b.c_str());
  check_number(scriptrt::add_number, a, b, wrap(x + y), "add wraps");
  check_number(scriptrt::subtract_number, a, b, wrap(x - y), "subtract wraps");
  check_number(scriptrt::multiply_number, a, b, wrap(x * y), "multiply wraps");
  // Truncation toward zero; a zero divisor gives -1 or 1 and remainder 0.
  int64_t quotient = x < 0 ? 1 : -1;
  int64_t remainder = 0;
  if (y != 0) {
    // In 64 bits -2147483648 / -1 is 2147483648, which wrap turns back into -2147483648; in 32
    // bits the division itself would overflow. Signs follow C++: -7 / 2 gives -3, remainder -1.
    quotient = x / y;
    remainder = x % y;
  }
  check_number(scriptrt::divide_number, a, b, wrap(quotient), "divide");
  check_number(scriptrt::remainder_number, a, b, wrap(remainder), "remainder");

  scriptrt::StatusWord status;
  // The sign of the wrapped difference decides, not the true order: for -2147483648 and 1 the
  // difference wraps to 2147483647, so "greater" must hold.
  const int32_t d = wrap(x - y);
  struct {
    void (*op)(scriptrt::StatusWord&, const char*, const char*);
    bool holds;
  } const comparisons[] = {
      {scriptrt::compare_equal, d == 0},   {scriptrt::compare_greater, d > 0},
      {scriptrt::compare_less, d < 0},     {scriptrt::compare_at_least, d >= 0},
      {scriptrt::compare_at_most, d <= 0},
  };
  for (const auto& c : comparisons) {
    // 7 is neither answer, so a comparison that leaves the status untouched fails.
    status.value = 7;
    c.op(status, a.c_str(), b.c_str());
    fuzz::check(status.value == (c.holds ? 1 : 0),
                "a comparison sets 1 or 0 by the wrapped difference");
  }
}

// The first text arrives here uncut, unlike in the other checks, so that copy_text itself has to
// shorten it.
void check_copy_append(const std::string& a, const std::string& b) {
  auto slot = slot_of(a);
  const size_t first = std::min(a.size(), kLongest);
  fuzz::check(length_of(*slot) == first &&
                  std::memcmp(slot->c_str(), a.data(), first) == 0,
              "copy_text keeps at most 127 characters");
  scriptrt::append_text(b.c_str(), *slot);
  // Only the room left counts: after 100 characters, a text of 50 adds 27.
  const size_t second = std::min(b.size(), kLongest - first);
  fuzz::check(length_of(*slot) == first + second &&
                  std::memcmp(slot->c_str() + first, b.data(), second) == 0,
              "append_text adds what fits in 127 characters");
  // Source and target are the same memory here, so the append overwrites the very NUL that ends
  // its source. A slot of 40 must become 80, one of 70 must stop at 127.
  scriptrt::append_text(slot->c_str(), *slot);
  fuzz::check(length_of(*slot) == std::min(2 * (first + second), kLongest),
              "a slot appended to itself fills to at most 127");
}

void check_find(const std::string& a, const std::string& b) {
  auto v = slot_of(a);
  // Copied first, because find_text replaces the slot's text with the position.
  const std::string text = v->c_str();
  scriptrt::find_text(*v, b.c_str());
  // An empty second text is found at 0, so the expected answer is 1; "b" in "abcb" is found at 1
  // and gives 2.
  const size_t found = text.find(b);
  const int32_t expected =
      found == std::string::npos ? 0 : static_cast<int32_t>(found + 1);
  fuzz::check(scriptrt::text_to_number(*v) == expected,
              "find_text gives the first position, 1-based, or 0");
}

void check_case_and_trim(const std::string& a) {
  auto slot = slot_of(a);
  const std::string text = slot->c_str();
  scriptrt::to_upper(*slot);
  fuzz::check(length_of(*slot) == text.size(), "to_upper keeps the length");
  fuzz::check(scriptrt::text_equal_nocase(*slot, text.c_str()),
              "a text equals its capitals, case aside");
  // This works on the capitals left by to_upper, not on the original text.
  scriptrt::to_lower(*slot);
  fuzz::check(scriptrt::text_equal_nocase(text.c_str(), *slot),
              "a text equals its small letters, case aside");

  // The slot is refilled before each trim, since the steps above changed its content.
  scriptrt::copy_text(text.c_str(), *slot);
  scriptrt::trim_leading(*slot);
  // A text of blanks alone has no start; it must trim to nothing, and substr would throw if given
  // npos.
  const size_t start = text.find_first_not_of(' ');
  const std::string leading =
      start == std::string::npos ? "" : text.substr(start);
  fuzz::check(leading == slot->c_str(), "trim_leading drops leading blanks");
  scriptrt::copy_text(text.c_str(), *slot);
  scriptrt::trim_trailing(*slot);
  const size_t last = text.find_last_not_of(' ');
  const std::string trailing =
      last == std::string::npos ? "" : text.substr(0, last + 1);
  fuzz::check(trailing == slot->c_str(), "trim_trailing drops trailing blanks");

  // Without a CR the whole text counts; "ab\rcd" gives 2.
  const size_t cr = text.find('\r');
  fuzz::check(scriptrt::text_length(text.c_str()) ==
                  static_cast<int>(cr == std::string::npos ? text.size() : cr),
              "text_length counts up to the first CR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TwoTexts texts = fuzz::split_texts(fuzz::bytes_of(data, size));
  // The left operand of every operation is a slot: its first 127 bytes.
  const std::string a = texts.first.substr(0, kLongest);
  // Not cut to a slot's size, so right operands longer than 127 characters are tried too.
  const std::string& b = texts.second;

  check_round_trip(scriptrt::text_to_number(a.c_str()));
  // Raw bytes reach the whole 32-bit range directly, without the input having to spell out ten
  // digits.
  if (size >= 4) {
    uint32_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    check_round_trip(static_cast<int32_t>(bits));
  }
  check_arithmetic(a, b);
  check_copy_append(texts.first, b);
  check_find(a, b);
  check_case_and_trim(a);
  // Comparing the strings is a fair model because text_of has already ended both at their first
  // NUL.
  fuzz::check(scriptrt::text_equal(a.c_str(), b.c_str()) == (a == b),
              "text_equal compares every byte");
  fuzz::check(scriptrt::text_equal_nocase(a.c_str(), b.c_str()) ==
                  scriptrt::text_equal_nocase(b.c_str(), a.c_str()),
              "text_equal_nocase is symmetric");
  return 0;
}

/*
 * Parses script text into 32-bit numbers, computes on them and writes the answer back as decimal
 * text, or edits text in place inside its slot. Arithmetic runs on unsigned values, so overflow
 * wraps instead of being undefined. A comparison subtracts the two numbers and looks at the sign
 * of the wrapped result. Copying and appending measure the source before moving a byte and set the
 * terminator last, which keeps the result inside the slot even when source and destination
 * overlap.
 */
#include "runtime/values.h"

#include <cstring>

#include "platform/drives/dos_names.h"

namespace scriptrt {

namespace {

constexpr size_t kMaxText = kSlotSize - 1;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

using dos::ascii_upper;

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The slot's text length, never past the last byte, whatever was written
// into it through data().
size_t slot_length(const TextSlot& slot) {
  return strnlen(slot.c_str(), kMaxText);
}

// Two's-complement magnitude: -2147483648 gives 2147483648.
uint32_t magnitude(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Negated as unsigned because -value would overflow a signed integer at -2147483648.
  return value < 0 ? 0u - bits : bits;
}

int32_t negate(uint32_t bits) { return static_cast<int32_t>(0u - bits); }

// The wrapped difference left - right, read as a signed value.
int32_t difference(const char* left, const char* right) {
  // Wrapping affects the order of distant values: 2147483647 against -1 gives -2147483648, which
  // counts as less.
  return static_cast<int32_t>(static_cast<uint32_t>(text_to_number(left)) -
                              static_cast<uint32_t>(text_to_number(right)));
}

void set_status(StatusWord& status, bool holds) {
  status.value = holds ? 1 : 0;
}

struct Division {
  int32_t quotient = 0;
  int32_t remainder = 0;
};

// Division of magnitudes with the signs put back; a zero divisor gives
// all bits set for the quotient and 0 for the remainder.
Division divide(int32_t dividend, int32_t divisor) {
  const uint32_t top = magnitude(dividend);
  const uint32_t bottom = magnitude(divisor);
  // The signs still apply after a zero divisor: 7 by 0 gives -1, but -7 by 0 gives 1.
  const uint32_t quotient = bottom == 0 ? 0xFFFFFFFFu : top / bottom;
  const uint32_t remainder = bottom == 0 ? 0u : top % bottom;
  const bool negative_quotient = (dividend < 0) != (divisor < 0);
  // The quotient is cut toward zero and the remainder takes the dividend's sign: -7 by 2 gives -3
  // and -1. Working on magnitudes also lets -2147483648 by -1 wrap to -2147483648 instead of
  // trapping.
  return {negative_quotient ? negate(quotient) : static_cast<int32_t>(quotient),
          dividend < 0 ? negate(remainder) : static_cast<int32_t>(remainder)};
}

// Both operands are parsed before the target is written, so the operand may be the target itself:
// adding a slot holding 5 to itself gives 10.
template <class Op>
void apply(TextSlot& target, const char* operand, Op op) {
  const auto left = static_cast<uint32_t>(text_to_number(target));
  const auto right = static_cast<uint32_t>(text_to_number(operand));
  number_to_text(static_cast<int32_t>(op(left, right)), target);
}

}  // namespace

TextSlot::TextSlot(const char* text) {
  // Null leaves the zeroed bytes as they are, an empty text.
  if (text != nullptr) copy_text(text, *this);
}

// Skips blanks, takes one optional sign and stops at the first character that is no digit: "
// -12AB" gives -12, while "" and "AB" give 0.
int32_t text_to_number(const char* text) {
  const char* at = text;
  while (*at == ' ') ++at;
  bool negative = false;
  if (*at == '-') {
    negative = true;
    ++at;
  } else if (*at == '+') {
    ++at;
  }
  // Unsigned, so too many digits wrap: "4294967297" gives 1.
  uint32_t value = 0;
  for (; is_digit(*at); ++at)
    value = value * 10u + static_cast<uint32_t>(*at - '0');
  return negative ? negate(value) : static_cast<int32_t>(value);
}

void number_to_text(int32_t value, TextSlot& out) {
  // Digits are collected lowest first, at most ten of them, and copied out in reverse.
  char digits[12] = {};
  int count = 0;
  uint32_t rest = magnitude(value);
  // The body runs at least once, so zero is written as "0" and not as an empty text.
  do {
    digits[count++] = static_cast<char>('0' + rest % 10u);
    rest /= 10u;
  } while (rest != 0);
  char* at = out.data();
  if (value < 0) *at++ = '-';
  while (count > 0) *at++ = digits[--count];
  *at = '\0';
}

void status_to_text(const StatusWord& status, TextSlot& out) {
  number_to_text(static_cast<int32_t>(status.value), out);
}

void add_number(TextSlot& target, const char* operand) {
  apply(target, operand, [](uint32_t a, uint32_t b) { return a + b; });
}

void subtract_number(TextSlot& target, const char* operand) {
  apply(target, operand, [](uint32_t a, uint32_t b) { return a - b; });
}

void multiply_number(TextSlot& target, const char* operand) {
  apply(target, operand, [](uint32_t a, uint32_t b) { return a * b; });
}

void divide_number(TextSlot& target, const char* operand) {
  number_to_text(
      divide(text_to_number(target), text_to_number(operand)).quotient, target);
}

void remainder_number(TextSlot& target, const char* operand) {
  number_to_text(
      divide(text_to_number(target), text_to_number(operand)).remainder,
      target);
}

void compare_equal(StatusWord& status, const char* left, const char* right) {
  // Equality is numeric: "007" equals "7", and text without a number equals "0".
  set_status(status, difference(left, right) == 0);
}

void compare_greater(StatusWord& status, const char* left, const char* right) {
  set_status(status, difference(left, right) > 0);
}

void compare_less(StatusWord& status, const char* left, const char* right) {
  set_status(status, difference(left, right) < 0);
}

void compare_at_least(StatusWord& status, const char* left, const char* right) {
  set_status(status, difference(left, right) >= 0);
}

void compare_at_most(StatusWord& status, const char* left, const char* right) {
  set_status(status, difference(left, right) <= 0);
}

void copy_text(const char* source, TextSlot& destination) {
  // memmove: the source may be the destination or a part of it.
  const size_t length = strnlen(source, kMaxText);
  std::memmove(destination.data(), source, length);
  destination.data()[length] = '\0';
}

void append_text(const char* source, TextSlot& destination) {
  const size_t end = slot_length(destination);
  // Only the room left is filled: after 120 characters a source of 10 gives 7. The length must be
  // taken first, because appending a slot to itself overwrites the terminator that ends the
  // source.
  const size_t length = strnlen(source, kMaxText - end);
  std::memmove(destination.data() + end, source, length);
  destination.data()[end + length] = '\0';
}

bool text_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool text_equal_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (ascii_upper(*a) != ascii_upper(*b)) return false;
    // The bytes are known to match here, so a NUL in one text is the end of both.
    if (*a == '\0') return true;
  }
}

void to_upper(TextSlot& text) {
  char* bytes = text.data();
  for (size_t i = 0, n = slot_length(text); i < n; ++i)
    bytes[i] = ascii_upper(bytes[i]);
}

void to_lower(TextSlot& text) {
  char* bytes = text.data();
  for (size_t i = 0, n = slot_length(text); i < n; ++i)
    bytes[i] = lower(bytes[i]);
}

void trim_leading(TextSlot& text) {
  char* bytes = text.data();
  const size_t length = slot_length(text);
  size_t skip = 0;
  while (skip < length && bytes[skip] == ' ') ++skip;
  std::memmove(bytes, bytes + skip, length - skip);
  bytes[length - skip] = '\0';
}

void trim_trailing(TextSlot& text) {
  size_t end = slot_length(text);
  while (end > 0 && text.c_str()[end - 1] == ' ') --end;
  text.data()[end] = '\0';
}

// Tries each start in turn: "LL" in "HELLO" matches at index 2 and gives "3". An empty pattern
// matches at once and gives "1".
void find_text(TextSlot& text, const char* pattern) {
  const char* v = text.c_str();
  int32_t position = 0;
  for (size_t start = 0;; ++start) {
    size_t i = 0;
    while (pattern[i] != '\0' && v[start + i] == pattern[i]) ++i;
    if (pattern[i] == '\0') {
      position = static_cast<int32_t>(start + 1);
      break;
    }
    // The text ran out in the middle of a match, so a later start has even less text left;
    // stopping also keeps start from passing the terminator.
    if (v[start + i] == '\0') break;
  }
  number_to_text(position, text);
}

bool contains_text(const char* text, const char* pattern) {
  // find_text overwrites its argument, hence the copy, which also limits the search to the first
  // 127 characters.
  TextSlot scratch(text);
  find_text(scratch, pattern);
  return !text_equal(scratch, "0");
}

int text_length(const char* text) {
  int length = 0;
  while (text[length] != '\0' && text[length] != '\r') ++length;
  return length;
}

}  // namespace scriptrt

// Script values: text slots, the status word, and the number and text
// operations on them. Every value is text; numbers are decimal text read
// as signed 32-bit integers that wrap.
#pragma once

#include <array>
#include <cstdint>

namespace scriptrt {

inline constexpr int kSlotSize = 128;

// A 128-byte text variable: a NUL-terminated code page 437 string of at
// most 127 characters. Writers cut at 127; nothing writes past the end.
struct TextSlot {
  std::array<char, kSlotSize> bytes{};

  TextSlot() = default;
  TextSlot(const char* text);  // NOLINT: slots are made from literals

  const char* c_str() const { return bytes.data(); }
  char* data() { return bytes.data(); }
  operator const char*() const { return bytes.data(); }  // NOLINT
};

// The program's one 16-bit status value.
struct StatusWord {
  uint16_t value = 0;
};

// Conversions.
int32_t text_to_number(const char* text);
void number_to_text(int32_t value, TextSlot& out);
void status_to_text(const StatusWord& status, TextSlot& out);

// Arithmetic: target := target op operand, written back as text.
void add_number(TextSlot& target, const char* operand);
void subtract_number(TextSlot& target, const char* operand);
void multiply_number(TextSlot& target, const char* operand);
void divide_number(TextSlot& target, const char* operand);
void remainder_number(TextSlot& target, const char* operand);

// Comparisons of left - right (32-bit, wrapping): status := 1 or 0.
void compare_equal(StatusWord& status, const char* left, const char* right);
void compare_greater(StatusWord& status, const char* left, const char* right);
void compare_less(StatusWord& status, const char* left, const char* right);
void compare_at_least(StatusWord& status, const char* left, const char* right);
void compare_at_most(StatusWord& status, const char* left, const char* right);

// Text operations. Results are cut at 127 characters.
void copy_text(const char* source, TextSlot& destination);
void append_text(const char* source, TextSlot& destination);
bool text_equal(const char* a, const char* b);
bool text_equal_nocase(const char* a, const char* b);
void to_upper(TextSlot& text);
void to_lower(TextSlot& text);
void trim_leading(TextSlot& text);
void trim_trailing(TextSlot& text);
// Replaces the text with the 1-based position of pattern in it, or "0".
void find_text(TextSlot& text, const char* pattern);
// Whether the pattern occurs anywhere in the text (find_text on a copy).
bool contains_text(const char* text, const char* pattern);
// Bytes before the first NUL or carriage return.
int text_length(const char* text);

}  // namespace scriptrt

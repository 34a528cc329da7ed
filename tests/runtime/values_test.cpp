/*
 * Checks the operations scripts use on text slots: number conversion, arithmetic, comparison,
 * copying, case, trimming and searching. Numbers live as text, so an arithmetic operation reads
 * both operands, works modulo 2^32 and writes the decimal result over its target, while a
 * comparison leaves its target alone and puts 1 or 0 in a status word. The table-driven tests
 * build a fresh slot for each row wherever the operation changes its slot in place. No test
 * depends on another, so their order is free.
 */
#include "runtime/values.h"

#include <gtest/gtest.h>

#include <string>

namespace scriptrt {
namespace {

// Makes a std::string so that EXPECT_EQ compares characters; two const char pointers would be
// compared by address.
std::string text_of(const TextSlot& slot) { return slot.c_str(); }

TEST(TextSlot, LiteralsAreCutAt127Characters) {
  const std::string long_text(200, 'x');
  const TextSlot slot(long_text.c_str());
  EXPECT_EQ(text_of(slot), std::string(127, 'x'));
  // Byte 127 is kept for the terminator, which is why 127 characters of the 200 survive. A null
  // pointer gives an empty text.
  EXPECT_EQ(slot.bytes[127], '\0');
  EXPECT_EQ(text_of(TextSlot(nullptr)), "");
}

// Reading stops without an error, so text with no number in it is simply 0. In "- 5" the blank
// after the sign already ends the number. Values wrap instead of saturating: 4294967297 is 2^32 +
// 1 and reads as 1, and -4294967295 plus 2^32 is also 1.
TEST(TextToNumber, ReadsBlanksSignDigitsAndWraps) {
  struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      // Blanks, then a sign; the first non-digit ends the number.
      {"  -12abc", -12},
      {"+7", 7},
      {"12abc", 12},
      {"007", 7},
      // No digits after the optional blanks and sign.
      {"", 0},
      {"- 5", 0},
      {"+", 0},
      {"abc", 0},
      {"\t5", 0},  // only byte 32 counts as a blank
      // Modulo 2^32.
      {"4294967297", 1},
      {"2147483648", -2147483648},
      {"-2147483648", -2147483648},
      {"4294967295", -1},
      {"-4294967295", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_to_number(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberToText, WritesSignAndDigitsWithoutLeadingZeros) {
  struct {
    int32_t value;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {2147483647, "2147483647"},
      {-2147483648, "-2147483648"},
      {1000, "1000"},
  };
  for (const auto& c : cases) {
    // The old text is longer than the longest result, the 11 characters of "-2147483648", so a
    // missing terminator would leave some of it visible.
    TextSlot slot("garbage that is longer than any number");
    number_to_text(c.value, slot);
    EXPECT_EQ(text_of(slot), c.expected);
  }
}

// 65535 is the telling row: read as a signed 16-bit value it would come out as "-1".
TEST(StatusToText, IsUnsigned) {
  struct {
    uint16_t value;
    const char* expected;
  } cases[] = {{0, "0"}, {15104, "15104"}, {65535, "65535"}, {27, "27"}};
  for (const auto& c : cases) {
    TextSlot slot;
    status_to_text(StatusWord{c.value}, slot);
    EXPECT_EQ(text_of(slot), c.expected);
  }
}

using Arithmetic = void (*)(TextSlot&, const char*);

// 100000 * 100000 is 10000000000; taking away 2 * 4294967296 leaves 1410065408. Two rows need care
// in any rewrite, because plain C++ int32_t division is undefined for them: a zero divisor, and
// -2147483648 / -1, whose true quotient 2147483648 wraps back to -2147483648.
TEST(Arithmetic, WritesTheWrappedResultBackIntoTheTarget) {
  struct {
    Arithmetic op;
    const char* target;
    const char* operand;
    const char* expected;
  } cases[] = {
      // Empty texts count as 0; the target is normalised.
      {add_number, "", "", "0"},
      {add_number, "  07", "1", "8"},
      {add_number, "2147483647", "1", "-2147483648"},
      {subtract_number, "5", "7", "-2"},
      {subtract_number, "-2147483648", "1", "2147483647"},
      {multiply_number, "65536", "65536", "0"},
      {multiply_number, "-3", "4", "-12"},
      {multiply_number, "100000", "100000", "1410065408"},
      // Division truncates toward zero; the remainder has T's sign.
      {divide_number, "7", "2", "3"},
      {divide_number, "-7", "2", "-3"},
      {divide_number, "7", "-2", "-3"},
      {divide_number, "-7", "-2", "3"},
      {divide_number, "-2147483648", "-1", "-2147483648"},
      {remainder_number, "-7", "2", "-1"},
      {remainder_number, "7", "-2", "1"},
      {remainder_number, "7", "2", "1"},
      // A zero divisor: quotient all bits set, negated for a negative T.
      {divide_number, "5", "0", "-1"},
      {divide_number, "0", "0", "-1"},
      {divide_number, "-5", "0", "1"},
      {remainder_number, "5", "0", "0"},
      {remainder_number, "-5", "", "0"},
  };
  for (const auto& c : cases) {
    TextSlot target(c.target);
    const TextSlot operand(c.operand);
    c.op(target, operand);
    EXPECT_EQ(text_of(target), c.expected)
        << '"' << c.target << "\" op \"" << c.operand << '"';
    // Only the target may change; the operand keeps its exact text, even an empty one, and is not
    // normalised.
    EXPECT_EQ(text_of(operand), c.operand);
  }
}

// Both numbers must be read before the result is written, since target and operand share the same
// bytes: 21 + 21 gives 42, then 42 / 42 gives 1.
TEST(Arithmetic, OperandMayBeTheTargetItself) {
  TextSlot value("21");
  add_number(value, value);
  EXPECT_EQ(text_of(value), "42");
  divide_number(value, value);
  EXPECT_EQ(text_of(value), "1");
}

using Comparison = void (*)(StatusWord&, const char*, const char*);

// The sign of the 32-bit difference decides, not the true order. For -2147483648 against 1 the
// difference wraps to 2147483647, so "at least" holds. Texts without digits count as 0, which
// makes "" equal to "abc".
TEST(Comparison, SetsStatusFromTheWrappedDifference) {
  struct {
    Comparison op;
    const char* left;
    const char* right;
    uint16_t expected;
  } cases[] = {
      {compare_less, "100", "200", 1},
      {compare_less, "200", "100", 0},
      {compare_less, "5", "5", 0},
      {compare_at_most, "5", "5", 1},
      {compare_at_most, "6", "5", 0},
      {compare_at_least, "5", "5", 1},
      {compare_at_least, "4", "5", 0},
      {compare_greater, "6", "5", 1},
      {compare_greater, "5", "5", 0},
      {compare_equal, "  05", "5", 1},
      {compare_equal, "", "abc", 1},
      {compare_equal, "4294967296", "0", 1},
      {compare_equal, "1", "2", 0},
      // The difference wraps: 2147483647 - (-1) reads as negative.
      {compare_greater, "2147483647", "-1", 0},
      {compare_less, "2147483647", "-1", 1},
      {compare_at_least, "-2147483648", "1", 1},
  };
  for (const auto& c : cases) {
    // 77 is neither possible answer, so a comparison that failed to set the status would show up.
    StatusWord status{77};
    c.op(status, c.left, c.right);
    EXPECT_EQ(status.value, c.expected) << c.left << " vs " << c.right;
  }
}

TEST(CopyAndAppend, CutAt127Characters) {
  const std::string hundred(100, 'a');
  TextSlot slot;
  copy_text(hundred.c_str(), slot);
  EXPECT_EQ(text_of(slot), hundred);
  // Only 27 of these 100 characters still fit after the first 100; the rest are dropped without an
  // error.
  append_text(hundred.c_str(), slot);
  EXPECT_EQ(text_of(slot), std::string(127, 'a'));
  EXPECT_EQ(slot.bytes[127], '\0');
  append_text("more", slot);
  EXPECT_EQ(text_of(slot), std::string(127, 'a'));

  const std::string too_long(300, 'b');
  copy_text(too_long.c_str(), slot);
  EXPECT_EQ(text_of(slot), std::string(127, 'b'));
}

TEST(CopyAndAppend, CopyReplacesAndAppendJoins) {
  TextSlot slot("a longer old text");
  copy_text("C:", slot);
  EXPECT_EQ(text_of(slot), "C:");
  append_text("\\DOS", slot);
  append_text("", slot);
  EXPECT_EQ(text_of(slot), "C:\\DOS");
  // Appending a slot to itself doubles it.
  append_text(slot, slot);
  // The source's terminator is overwritten by the first character appended, so the end has to be
  // found beforehand. The text grows from 6 to 12 characters, and offset 6 below is the start of
  // the second copy.
  EXPECT_EQ(text_of(slot), "C:\\DOSC:\\DOS");
  // Copying from inside the slot moves the tail to the front.
  copy_text(slot.c_str() + 6, slot);
  EXPECT_EQ(text_of(slot), "C:\\DOS");
}

// '@' and '`', like '[' and '{', differ by 32 just as 'A' and 'a' do, so folding by that bit
// without a range check would wrongly match them.
TEST(TextEquality, ExactAndIgnoringAsciiCase) {
  struct {
    const char* a;
    const char* b;
    bool equal;
    bool equal_nocase;
  } cases[] = {
      {"abc", "abc", true, true},
      {"a", "A", false, true},
      {"Copy File", "COPY FILE", false, true},
      {"abc", "abcd", false, false},
      {"", "", true, true},
      {"", " ", false, false},
      // Only 'a' to 'z' fold: code page 437 letters 130 (é) and 144 (É)
      // stay different, and '@' is not '`'.
      {"\x82", "\x90", false, false},
      {"@", "`", false, false},
      {"[", "{", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_equal(c.a, c.b), c.equal) << c.a << " | " << c.b;
    EXPECT_EQ(text_equal_nocase(c.a, c.b), c.equal_nocase)
        << c.a << " | " << c.b;
  }
}

// The character after \x82 must not be a hex digit, or the compiler would take it into the escape;
// 'z' and 'Z' are not.
TEST(CaseChange, OnlyAsciiLettersChange) {
  TextSlot slot("a:\\Dir\x82z@[`{");
  to_upper(slot);
  EXPECT_EQ(text_of(slot), "A:\\DIR\x82Z@[`{");
  to_lower(slot);
  EXPECT_EQ(text_of(slot), "a:\\dir\x82z@[`{");
}

TEST(Trim, RemovesBlanksOnlyAtTheirEnd) {
  struct {
    const char* text;
    const char* leading;
    const char* trailing;
  } cases[] = {
      {"  a b ", "a b ", "  a b"},
      {"   ", "", ""},
      {"", "", ""},
      {"x", "x", "x"},
      {"\tx\t", "\tx\t", "\tx\t"},  // only byte 32 is a blank
  };
  for (const auto& c : cases) {
    // Each trim gets its own slot, so the blanks at the other end are seen to survive.
    TextSlot leading(c.text);
    trim_leading(leading);
    EXPECT_EQ(text_of(leading), c.leading) << '"' << c.text << '"';
    TextSlot trailing(c.text);
    trim_trailing(trailing);
    EXPECT_EQ(text_of(trailing), c.trailing) << '"' << c.text << '"';
  }
}

// Positions count from 1 and 0 means not found; an empty pattern matches at 1, even in an empty
// text. "ab" in "aab" needs a new try at the second character after the first one fails.
TEST(FindText, ReplacesTheTextWithThePosition) {
  struct {
    const char* text;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"C:", ":", "2"},   {"README.TXT", "\\", "0"},
      {"abc", "", "1"},   {"", "", "1"},
      {"", "a", "0"},     {"ab", "abc", "0"},
      {"aab", "ab", "2"}, {"abcabc", "ca", "3"},
      {"abc", "c", "3"},  {"ABC", "b", "0"},  // case counts
  };
  for (const auto& c : cases) {
    TextSlot slot(c.text);
    find_text(slot, c.pattern);
    EXPECT_EQ(text_of(slot), c.expected)
        << '"' << c.pattern << "\" in \"" << c.text << '"';
  }
}

TEST(TextLength, StopsAtNulOrCarriageReturn) {
  EXPECT_EQ(text_length("DIR /W"), 6);
  EXPECT_EQ(text_length("ab\rcd"), 2);
  EXPECT_EQ(text_length(""), 0);
  EXPECT_EQ(text_length("\r"), 0);
}

}  // namespace
}  // namespace scriptrt

// Inputs the fuzz targets found, kept as plain cases of the parsers.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/key_script.h"
#include "platform/drives/dos_names.h"

namespace {

// Every 0 a parser gives must be followed by a scan code, or the next key
// read is taken as one.
bool keys_are_whole(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\0') continue;
    if (i + 1 == keys.size() || keys[i + 1] == '\0') return false;
    ++i;
  }
  return true;
}

TEST(FuzzRegressions, KeyScriptGivesNoLoneZero) {
  const char* scripts[] = {
      "\xc0\x80",  // an overlong form of NUL
      "a\xc0\x80"
      "b",                    // the same between typed characters
      "\xe0\x80\x80{Enter}",  // a three-byte overlong NUL
  };
  for (const char* script : scripts) {
    const std::string keys = console::parse_key_script(script);
    EXPECT_TRUE(keys_are_whole(keys)) << script;
  }
  const std::string typed = console::parse_key_script(
      "a\xc0\x80"
      "b");
  EXPECT_EQ(typed.front(), 'a');
  EXPECT_EQ(typed.back(), 'b');
}

TEST(FuzzRegressions, BadCharactersAfterAStarAreNoName) {
  const char* components[] = {
      "*O\x02::C",  // control byte and colons after the star
      "*::C", "A*|",
      "*.T*<",  // in the extension too
  };
  for (const char* component : components)
    EXPECT_FALSE(dos::parse_name(component, true).has_value()) << component;
  // Name characters after a star are still read and dropped.
  EXPECT_TRUE(dos::parse_name("A*B.TXT", true).has_value());
}

}  // namespace

// Inputs the fuzz targets found, kept as plain cases of the parsers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/key_script.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/fat/fat_volume.h"
#include "tests/fuzz/fat_fuzz_support.h"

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

// The bytes of a hex text.
std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(
        static_cast<uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
  return bytes;
}

// The FAT chain target once wrote its input into the first FAT copy only
// and then asked both copies to agree: with every cluster taken the volume
// writes nothing, so they differed as the input left them. The volume was
// right; what is asked of it now is that a step that changes nothing
// writes nothing.
TEST(FuzzRegressions, AFatThatCannotGiveClustersIsLeftAsItWas) {
  const std::vector<std::vector<uint8_t>> inputs = {
      from_hex(
          "00f0ff01000000ffffffff05600007800009a0000bc0000de0000f95959502f8"
          "05ff310fffffff0f959595959595959595959595959595959595959595959595"
          "9595959595959595959595959595959595959595959595959595959595959595"
          "95959595959595959595959595959595959595959595ffffffffffffffffffff"
          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
          "ffffffffffffffffffffffffffff000111200113400115600117800119a0011b"
          "c001f805ff31f400ffff0f95959595959502f805ff310fffffff0f9595959595"
          "9595959595959595959595959595959595959595959595959595959595959595"
          "9595959595959595959595959595959595959595959595959595959595959595"
          "959595959595959595ffffffffffffffffffffffffffffffffffffffffffffff"
          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
          "ffffffffffffffffffffffffffffffffffffffffff9595959595959595959595"
          "9595950000000000"),
      from_hex("00f0ffff00f0ff" + std::string(600, 'f')),
  };
  for (const std::vector<uint8_t>& input : inputs) {
    const fuzz::Template t = fuzz::small_volume(input[0] % 3);
    fuzz::SparseImage image(t.disk_bytes());
    fuzz::put_boot(image, t);
    fuzz::put_at(
        image, t.fat_sector,
        {reinterpret_cast<const char*>(input.data() + 1), input.size() - 1});
    std::vector<uint8_t> before(2 * t.fat_sectors * 512);
    ASSERT_TRUE(image.read(t.fat_sector * 512, before.data(), before.size()));
    auto mounted = dos::fat::Volume::mount(image);
    ASSERT_TRUE(mounted);
    dos::fat::Volume& v = *mounted.value;
    EXPECT_EQ(v.allocate(3, 0).error, dos::Error::DiskFull);
    EXPECT_TRUE(v.free_chain(2));
    EXPECT_TRUE(v.flush());
    std::vector<uint8_t> after(before.size());
    ASSERT_TRUE(image.read(t.fat_sector * 512, after.data(), after.size()));
    EXPECT_TRUE(after == before);
  }
}

}  // namespace

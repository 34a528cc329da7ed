/*
 * Checks the conversions between typed DOS names, the blank-padded eleven-byte 8.3 form and host
 * file names. Most tests are tables run through one loop, which prints the text concerned when a
 * case fails. parse_name makes the eleven-byte form that the matching, display and host-name
 * functions take, so the later tests build their inputs with it and lean on the first one. Aliases
 * are checked by a round trip: displayed, parsed again and compared.
 */
#include "platform/drives/dos_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dos {
namespace {

// Lets one table hold both names and refusals. The length is passed because the eleven bytes carry
// no terminator, and the text for a refusal has nine characters, so it can never equal a real
// name.
std::string form(const std::optional<Name11>& name) {
  return name ? std::string(name->data(), name->size()) : "<invalid>";
}

// The text must be one that parse_name takes with wildcards allowed, since the optional is
// dereferenced unchecked.
Name11 pattern(const char* text) { return *parse_name(text, true); }

// Blanks may end a part but not start it or stand inside it: "A   .T" is A.T, while " A" and "A B"
// are refused. Parts that are too long are cut, not refused.
TEST(DosNames, ParseReadsTheEightPlusThreeForm) {
  struct {
    const char* text;
    // With this off, "*" and "A?" are refused instead of being turned into question marks.
    bool wild;
    const char* expected;
  } cases[] = {
      // Plain names, cut and padded.
      {"A.T", false, "A       T  "},
      {"a.t", false, "A       T  "},
      {"A   .T", false, "A       T  "},
      {"A.T  ", false, "A       T  "},
      {"README.", false, "README     "},
      {"README", false, "README     "},
      {"LONGFILENAME.TEXT", false, "LONGFILETEX"},
      {"~$X!.{}_", false, "~$X!    {}_"},
      // Wildcards: '*' fills the rest of its part.
      {"*", true, "????????   "},
      {"*.", true, "????????   "},
      {"*.*", true, "???????????"},
      {"A*.T?", true, "A???????T? "},
      {"A*B.TXT", true, "A???????TXT"},
      {"?", true, "?          "},
      // Code page 437 letters, upper-cased where the page has both cases.
      {"A\x81", false, "A\x9A         "},
      {"CAF\x82.TXT", false, "CAF\x90    TXT"},
      {"\x85\xB0.\xE1", false, "\x85\xB0      \xE1  "},
      // Not names DOS takes.
      {"", false, "<invalid>"},
      {".TXT", false, "<invalid>"},
      {"A B", false, "<invalid>"},
      {" A", false, "<invalid>"},
      {"A+B", false, "<invalid>"},
      {"A.B.C", false, "<invalid>"},
      {"A\"B", false, "<invalid>"},
      {"A\tB", false, "<invalid>"},
      {"*", false, "<invalid>"},
      {"A?", false, "<invalid>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(form(parse_name(c.text, c.wild)), c.expected) << c.text;
}

// Both sides are compared position by position in padded form. "?" becomes one question mark and
// ten blanks, so it takes A, but AB fails because B meets a blank. "AB*" refuses A for the same
// reason the other way round.
TEST(DosNames, PatternsMatchInTheEightPlusThreeForm) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      // '*' alone takes only names without extension.
      {"*", "FILE", true},
      {"*", "FILE.TXT", false},
      {"*.*", "FILE", true},
      {"*.*", "FILE.TXT", true},
      // '?' stands for one character or the padding.
      {"?", "A", true},
      {"?", "AB", false},
      {"????????.???", "AB.C", true},
      {"F?LE.T*", "FILE.TXT", true},
      {"F?LE.T*", "FILE.DOC", false},
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "A.TX", false},
      // Padding blanks make no difference.
      {"A   .T", "A.T", true},
      {"NEWORT  .TXT", "NEWORT.TXT", true},
      {"A*", "ABCDEFGH", true},
      {"AB*", "A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_matches(pattern(c.pattern), *parse_name(c.name, false)),
              c.matches)
        << c.pattern << " ~ " << c.name;
}

TEST(DosNames, DisplayAndHostNames) {
  EXPECT_EQ(display_name(*parse_name("readme.txt", false)), "README.TXT");
  EXPECT_EQ(display_name(*parse_name("readme", false)), "README");
  EXPECT_EQ(display_name(dot_name(1)), ".");
  EXPECT_EQ(display_name(dot_name(2)), "..");
  EXPECT_EQ(host_name_for(*parse_name("README.TXT", false)), "readme.txt");
  EXPECT_EQ(host_name_for(*parse_name("A   .T", false)), "a.t");
  // The same glyphs in UTF-8, in lower case where code page 437 has it.
  EXPECT_EQ(host_name_for(*parse_name("CAF\x90.TXT", false)),
            "caf\xc3\xa9.txt");
  // The first letter has a lower-case partner in the code page and is lowered; the second, a sharp
  // s, has no other case and only changes encoding.
  EXPECT_EQ(host_name_for(*parse_name("\xA5\xE1", false)), "\xc3\xb1\xc3\x9f");
}

// Nothing is cut to fit here, unlike in parse_name: "file.text" and "trailing." are refused
// because the DOS form would not lead back to the same host name. Device names are refused with or
// without an extension.
TEST(DosNames, HostNamesDosCanShowAsTheyStand) {
  struct {
    const char* host;
    const char* expected;
  } cases[] = {
      {"readme.txt", "README  TXT"},
      {"README", "README     "},
      {"MiXeD.Doc", "MIXED   DOC"},
      {"~$abc.d_c", "~$ABC   D_C"},
      {"12345678.123", "12345678123"},
      // Everything else needs an alias.
      {"123456789.txt", "<invalid>"},
      {"file.text", "<invalid>"},
      {"a.b.c", "<invalid>"},
      {".hidden", "<invalid>"},
      {"trailing.", "<invalid>"},
      {"my file.txt", "<invalid>"},
      {"a+b.txt", "<invalid>"},
      {"r\xc3\xa9sum\xc3\xa9.txt", "R\x90SUM\x90  TXT"},
      {"\xc3\xb1\xc3\xa9U.TXT", "\xA5\x90U     TXT"},
      // Characters code page 437 lacks (Cyrillic, the euro), and bytes
      // that are not UTF-8.
      {"\xd0\xb6.txt", "<invalid>"},
      {"\xe2\x82\xac.txt", "<invalid>"},
      {"a\xe9.txt", "<invalid>"},
      {"con", "<invalid>"},
      {"NUL.TXT", "<invalid>"},
      {"aux", "<invalid>"},
      {"", "<invalid>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(form(host_name_as_dos(c.host)), c.expected) << c.host;
}

// The stem keeps up to four usable characters, dropping blanks and leading dots and putting an
// underscore for what DOS lacks. An accented letter of two UTF-8 bytes gives one underscore, so
// the stem is R_SU. The extension comes from after the last dot: archive.tar.gz gives GZ.
TEST(DosNames, AliasesAreValidNamesDerivedFromTheHostName) {
  struct {
    const char* host;
    const char* stem;  // what comes before the tilde
    const char* ext;
  } cases[] = {
      {"verylongname.txt", "VERY", "TXT"},
      {"archive.tar.gz", "ARCH", "GZ "},
      {".bashrc", "BASH", "   "},
      {"my file.html", "MYFI", "HTM"},
      {"r\xc3\xa9sum\xc3\xa9.txt", "R_SU", "TXT"},
      {"a+b", "A_B", "   "},
      {"...", "_", "   "},
      {"\xe2\x82\xac", "_", "   "},
      {"con", "CON", "   "},
  };
  for (const auto& c : cases) {
    const Name11 alias = alias_candidate(c.host, 0);
    const std::string text(alias.data(), alias.size());
    // Including the tilde pins down where the stem ends; without it a longer stem would pass too.
    const std::string stem = std::string(c.stem) + "~";
    EXPECT_EQ(text.substr(0, stem.size()), stem) << c.host;
    // The extension starts at byte 8 of the eleven, so this compares its three bytes with their
    // padding.
    EXPECT_EQ(text.substr(8), c.ext) << c.host;
    // An alias reads back as itself, so it opens what it stands for.
    EXPECT_EQ(form(parse_name(display_name(alias), false)), text) << c.host;
    // The alias depends on nothing but the host name and the attempt number, so it can be worked
    // out again later; another attempt number gives a way past a clash.
    EXPECT_EQ(alias, alias_candidate(c.host, 0)) << c.host;
    EXPECT_NE(alias, alias_candidate(c.host, 1)) << c.host;
  }
  // Different names, different aliases (barring the rare collision).
  EXPECT_NE(alias_candidate("longname1.txt", 0),
            alias_candidate("longname2.txt", 0));
  // A name of 200 characters still gives a proper 8.3 alias.
  const Name11 longest = alias_candidate(std::string(200, 'x') + ".txt", 0);
  EXPECT_EQ(form(parse_name(display_name(longest), false)),
            std::string(longest.data(), 11));
}

TEST(DosNames, ManyAttemptsStillGiveValidDistinctAliases) {
  std::set<std::string> seen;
  // The numbers lie on both sides of 32 and of 1024, which is 32 times 32, where a count written
  // in 32 digits grows by a place.
  for (uint32_t attempt : {0u, 1u, 31u, 32u, 1023u, 1024u, 1025u, 99999u}) {
    const Name11 alias = alias_candidate("collide.txt", attempt);
    EXPECT_EQ(form(parse_name(display_name(alias), false)),
              std::string(alias.data(), 11));
    // insert gives false in second for an alias already in the set, so this checks against the
    // earlier attempts and records the new one in one step.
    EXPECT_TRUE(seen.insert(std::string(alias.data(), 11)).second) << attempt;
  }
}

}  // namespace
}  // namespace dos

// DOS names: the 8 + 3 form a name is read into, wildcard matching in that
// form, and the aliases that stand for host names DOS cannot show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/words.h"

namespace dos {

inline constexpr int kMaxPath = 63;  // longest DOS path; longer is not found

// The character devices a DOS name opens in any folder.
enum class Device : uint8_t { Con, Nul, Prn, Aux };

// The device a path names: its last component (after the last ':', '\\' or
// '/', a trailing ':' dropped), without extension, in any case.
std::optional<Device> device_named(const char* path);

// Whether a label can be kept: at most 11 characters a DOS name may hold,
// blanks allowed.
bool valid_label(std::string_view label);

// ASCII upper case, as DOS folds names: a to z, every other byte as it is.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string ascii_upper(std::string_view text);

// The one rule of the bytes DOS takes in a name: letters and digits, the
// punctuation !#$%&'()-@^_`{}~ and every byte of code page 437's upper
// half (its accented letters and symbols).
bool is_name_byte(uint8_t byte);

// A name's byte in upper case as DOS folds names for code page 437: ASCII
// letters, and the accented letters the code page has in both cases
// (é becomes É); every other byte as it is.
char dos_upper(char c);
std::string dos_upper(std::string_view text);
// The other way, for the host names DOS gives the files it makes.
char dos_lower(char c);

// A host name (UTF-8) in code page 437 bytes, when every character has a
// form there; and a code page 437 text as the UTF-8 of the same glyphs.
std::optional<std::string> cp437_of_utf8(std::string_view utf8);
std::string utf8_of_cp437(std::string_view cp437);

// Whether two texts are the same in ASCII upper case.
bool same_ignoring_case(std::string_view a, std::string_view b);

// The words of a text split on blanks (platform/words.h).
using platform::split_on_blanks;

// A name in its directory-entry form: 8 name bytes and 3 extension bytes,
// upper case, padded with blanks; '?' stands for any byte in a pattern.
using Name11 = std::array<char, 11>;

// Reads one path component into its 8 + 3 form the way DOS does: parts cut
// to 8 and 3, padding blanks dropped, a trailing dot meaning no extension,
// '*' filling the rest of its part with '?'. Empty when the component is
// not a name DOS accepts (bad characters, wildcards unless allowed).
std::optional<Name11> parse_name(std::string_view component,
                                 bool allow_wildcards);

// Whether a name in 8 + 3 form matches a pattern in the same form.
bool name_matches(const Name11& pattern, const Name11& name);

// Whether a pattern in 8 + 3 form holds a '?'.
bool has_wildcards(const Name11& pattern);

// The name as a search shows it: "NAME.EXT", the dot only with an extension.
std::string display_name(const Name11& name);

// The host name DOS gives a file it creates: the display name in lower case.
std::string host_name_for(const Name11& name);

// The 8 + 3 form of a host name that DOS can show as it stands (a valid
// name in any case), or empty when the host name needs an alias.
std::optional<Name11> host_name_as_dos(std::string_view host_name);

// The aliases a host name tries in turn, its cleaned parts worked out once.
class AliasMaker {
 public:
  explicit AliasMaker(std::string_view host_name);
  // NAME~XXX.EXT with a hash of the host name after the tilde, wider on
  // later attempts.
  Name11 candidate(uint32_t attempt) const;

 private:
  std::string_view host_name_;
  std::string base_;
  std::string ext_;
};

// The alias a host name tries on its attempt-th turn: NAME~XXX.EXT with a
// short hash of the whole host name after the tilde. Derived from the
// name alone, so other names in the folder only matter when they collide.
Name11 alias_candidate(std::string_view host_name, uint32_t attempt);

// The 8 + 3 entries "." and "..".
Name11 dot_name(int dots);

}  // namespace dos

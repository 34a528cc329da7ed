/*
 * Turns names between the host's UTF-8 form and DOS's fixed 11 bytes, blank-padded, with no dot
 * stored. parse_name reads what a DOS program gives and cuts long parts, while host_name_as_dos
 * refuses a host name that would lose anything on the way. A name refused there can get an alias
 * from AliasMaker, whose candidates the caller tries with rising attempt numbers. The way back
 * runs through display_name and host_name_for. Case folding works on code page 437 bytes, so UTF-8
 * is converted before folding up and after folding down.
 */
#include "platform/drives/dos_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/console/cp437.h"

namespace dos {
namespace {

struct DeviceName {
  std::string_view name;
  Device device;
};

constexpr DeviceName kDeviceNames[] = {
    {"CON", Device::Con},
    {"NUL", Device::Nul},
    {"PRN", Device::Prn},
    {"AUX", Device::Aux},
};

constexpr size_t kLabelLength = 11;

constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
constexpr std::string_view kDevices[] = {"CON", "PRN", "NUL", "AUX"};
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The accented letters code page 437 holds in both cases: lower, upper.
constexpr std::pair<uint8_t, uint8_t> kCasePairs[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
    {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

bool is_name_char(char c) { return is_name_byte(static_cast<uint8_t>(c)); }

// Makes at most three bytes, so the code point must not pass FFFF. E9 (é) takes the middle branch
// and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view drop_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Fills one part (name or extension) of an 8 + 3 name; false on a byte DOS
// does not take. Bytes past the part's width are cut.
bool parse_part(std::string_view text, bool wild, char* out, size_t width) {
  // Blanks must go first because a blank is not a name byte: "AB " passes, while "A B" is refused.
  text = drop_trailing_blanks(text);
  std::fill(out, out + width, ' ');
  size_t pos = 0;
  bool starred = false;
  for (char c : text) {
    // What follows a star is dropped, but must still be a name's.
    if (c == '*' && wild) {
      if (!starred) std::fill(out + std::min(pos, width), out + width, '?');
      starred = true;
      continue;
    }
    if (!is_name_char(c) && !(c == '?' && wild)) return false;
    if (pos < width && !starred) out[pos] = dos_upper(c);
    // Counts on past the width, so that extra bytes are still checked but not stored.
    ++pos;
  }
  return true;
}

uint64_t fnv1a(std::string_view text, uint32_t salt) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (char c : text) mix(static_cast<unsigned char>(c));
  // The salt goes in by shifts, low byte first, so the result does not depend on the host's byte
  // order. Any change here gives the same host names other aliases.
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(salt >> (8 * i)));
  return h;
}

// A host name's characters as DOS may show them: letters in capitals, blanks
// and dots dropped, a run of other bytes (non-ASCII among them) one '_'.
std::string clean_for_alias(std::string_view text) {
  std::string out;
  bool in_bad_run = false;
  for (char c : text) {
    if (c == ' ' || c == '.') {
      // A blank or dot writes nothing but ends the run: "éé" gives "_", "é é" gives "__".
      in_bad_run = false;
      continue;
    }
    // Bytes above ASCII are UTF-8 here, not code page 437.
    if (static_cast<uint8_t>(c) < 0x80 && is_name_char(c)) {
      out += ascii_upper(c);
      in_bad_run = false;
    } else if (!in_bad_run) {
      out += '_';
      in_bad_run = true;
    }
  }
  return out;
}

// Three hashed characters first; a name that collides tries wider hashes
// at once, so even a folder of names alike settles in a few tries. After
// many collisions a plain counter, which must end.
std::string suffix_for(std::string_view host_name, uint32_t attempt) {
  constexpr uint32_t kHashedAttempts = 1024;
  uint64_t n = attempt < kHashedAttempts ? fnv1a(host_name, attempt)
                                         : attempt - kHashedAttempts;
  // The counter starts at 0 on attempt 1024. Seven base-36 digits hold more values than a 32-bit
  // attempt has, so counted suffixes do not repeat.
  const size_t width = attempt == 0                ? 3
                       : attempt < 3               ? 4
                       : attempt < kHashedAttempts ? 5
                                                   : 7;
  std::string digits(width, '0');
  for (size_t i = 0; i < width; ++i) {
    // Filled from the right, with what exceeds the width dropped: 37 in three digits is "011".
    digits[width - 1 - i] = kDigits[n % 36];
    n /= 36;
  }
  return digits;
}

}  // namespace

// The wildcards, the dot and the blank all fail here, so callers that allow them must handle them
// before asking. Only bytes below 0x80 reach isalnum.
bool is_name_byte(uint8_t byte) {
  if (byte >= 0x80) return true;
  if (byte <= 0x20) return false;
  if (std::isalnum(byte)) return true;
  return kPunctuation.find(static_cast<char>(byte)) != std::string_view::npos;
}

char dos_upper(char c) {
  const auto u = static_cast<uint8_t>(c);
  if (u < 0x80) return ascii_upper(c);
  for (const auto& [lower, upper] : kCasePairs)
    if (u == lower) return static_cast<char>(upper);
  return c;
}

std::string dos_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = dos_upper(c);
  return out;
}

char dos_lower(char c) {
  const auto u = static_cast<uint8_t>(c);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  for (const auto& [lower, upper] : kCasePairs)
    if (u == upper) return static_cast<char>(lower);
  return c;
}

std::optional<std::string> cp437_of_utf8(std::string_view utf8) {
  std::string out;
  console::Utf8Gatherer gather;
  for (const char c : utf8) {
    const auto byte = static_cast<uint8_t>(c);
    // An ASCII byte is copied only between characters; inside an unfinished one it goes to the
    // gatherer.
    if (byte < 0x80 && !gather.pending()) {
      out += c;
      continue;
    }
    if (!gather.take(byte)) {
      if (!gather.pending()) return std::nullopt;  // a malformed character
      continue;
    }
    const uint8_t mapped = console::upper_byte_of(gather.code_point());
    if (mapped == 0) return std::nullopt;
    out += static_cast<char>(mapped);
  }
  // A text that ends in the middle of a character is refused as a whole.
  if (gather.pending()) return std::nullopt;
  return out;
}

std::string utf8_of_cp437(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80)
      out += c;
    else
      append_utf8(out, console::glyph_code_point(byte));
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_upper(x) == ascii_upper(y);
         });
}

// Splits at the first dot and refuses a second one. "readme.text" becomes "README", two blanks and
// "TEX".
std::optional<Name11> parse_name(std::string_view component,
                                 bool allow_wildcards) {
  const size_t dot = component.find('.');
  const std::string_view base = component.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos
                                   ? std::string_view{}
                                   : component.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return std::nullopt;
  Name11 name{};
  if (!parse_part(base, allow_wildcards, name.data(), 8) ||
      !parse_part(ext, allow_wildcards, name.data() + 8, 3))
    return std::nullopt;
  // A blank here means the base was empty or all blanks, as in ".TXT" or ".".
  if (name[0] == ' ') return std::nullopt;
  return name;
}

// Bytes are compared exactly, so both sides must already be folded. A '?' also matches padding, so
// "A*" finds plain "A".
bool name_matches(const Name11& pattern, const Name11& name) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

bool has_wildcards(const Name11& pattern) {
  return std::find(pattern.begin(), pattern.end(), '?') != pattern.end();
}

std::string display_name(const Name11& name) {
  const std::string_view all(name.data(), name.size());
  std::string out(drop_trailing_blanks(all.substr(0, 8)));
  const std::string_view ext = drop_trailing_blanks(all.substr(8));
  if (!ext.empty()) {
    out += '.';
    out += ext;
  }
  return out;
}

std::string host_name_for(const Name11& name) {
  std::string out = display_name(name);
  // Lowering comes before the conversion because dos_lower knows code page 437 bytes, not UTF-8.
  std::transform(out.begin(), out.end(), out.begin(), dos_lower);
  return utf8_of_cp437(out);
}

std::optional<Name11> host_name_as_dos(std::string_view utf8_name) {
  const std::optional<std::string> bytes = cp437_of_utf8(utf8_name);
  if (!bytes) return std::nullopt;
  const std::string_view host_name = *bytes;
  const size_t dot = host_name.find('.');
  const std::string_view base = host_name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos
                                   ? std::string_view{}
                                   : host_name.substr(dot + 1);
  // parse_name would cut these parts; here "readme.text" is refused instead, so two long names
  // cannot fall together on one short form.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  // "readme." would come back as "README", its dot lost.
  if (dot != std::string_view::npos && ext.empty()) return std::nullopt;
  if (!std::all_of(base.begin(), base.end(), is_name_char) ||
      !std::all_of(ext.begin(), ext.end(), is_name_char))
    return std::nullopt;
  auto name = parse_name(host_name, false);
  if (!name) return std::nullopt;
  // The base has at most 8 bytes and no blanks, so this is exactly its folded form: "con.txt"
  // gives "CON" and is refused.
  const std::string_view stem(name->data(), base.size());
  for (std::string_view device : kDevices)
    if (stem == device) return std::nullopt;
  return name;
}

// Keeps only a view of the host name, so the caller's text must outlive every call of candidate.
AliasMaker::AliasMaker(std::string_view host_name) : host_name_(host_name) {
  // Splits at the last dot, unlike parse_name: "a.tar.gz" gives "ATAR" and "GZ". A dot in front
  // starts no extension, so ".profile" gives the base "PROFILE".
  const size_t dot = host_name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  base_ =
      clean_for_alias(host_name.substr(0, has_ext ? dot : host_name.size()));
  if (base_.empty()) base_ = "_";
  if (has_ext) ext_ = clean_for_alias(host_name.substr(dot + 1));
  ext_.resize(std::min<size_t>(ext_.size(), 3));
}

Name11 AliasMaker::candidate(uint32_t attempt) const {
  const std::string suffix = suffix_for(host_name_, attempt);
  // Stem, tilde and suffix share 8 bytes: a suffix of 3 leaves 4 for the stem, and one of 7 leaves
  // none. A suffix longer than 7 would wrap the subtraction.
  const size_t stem = std::min(base_.size(), 7 - suffix.size());
  Name11 name;
  name.fill(' ');
  std::copy(base_.begin(), base_.begin() + stem, name.begin());
  name[stem] = '~';
  std::copy(suffix.begin(), suffix.end(), name.begin() + stem + 1);
  // Fits only because the constructor cut ext_ to 3.
  std::copy(ext_.begin(), ext_.end(), name.begin() + 8);
  return name;
}

Name11 alias_candidate(std::string_view host_name, uint32_t attempt) {
  return AliasMaker(host_name).candidate(attempt);
}

// Needed because parse_name refuses both names. Counts above 2 give "..", and 0 or less gives all
// blanks.
Name11 dot_name(int dots) {
  Name11 name;
  name.fill(' ');
  for (int i = 0; i < dots && i < 2; ++i) name[size_t(i)] = '.';
  return name;
}

std::optional<Device> device_named(const char* path) {
  if (path == nullptr) return std::nullopt;
  std::string_view name(path);
  // Must come before the separator search, which would otherwise take the colon of "CON:" and
  // leave an empty name.
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const size_t separator = name.find_last_of(":\\/");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  // The extension goes before the blanks, so "PRN .TXT" is still the printer.
  name = name.substr(0, name.find('.'));
  // DOS pads names with blanks; "PRN " is still the printer.
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const DeviceName& entry : kDeviceNames) {
    if (same_ignoring_case(name, entry.name)) return entry.device;
  }
  return std::nullopt;
}

bool valid_label(std::string_view label) {
  if (label.size() > kLabelLength) return false;
  for (char c : label) {
    if (c == ' ') continue;
    // Each byte is tried as a one-letter name, which refuses dots and wildcards too.
    if (!parse_name(std::string_view(&c, 1), false)) return false;
  }
  return true;
}

}  // namespace dos

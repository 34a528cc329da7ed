#include "platform/console/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "platform/console/console.h"
#include "platform/console/cp437.h"

namespace console {

namespace {

// Stand-ins for the control range 0-31, 127 and the upper half, byte by byte.
constexpr char kControlStandIns[] = " oo*****#o#oodd*><|!PS-|^v><L-^v";
constexpr char kUpperStandIns[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(sizeof kControlStandIns == 33 && sizeof kUpperStandIns == 129);

// One conversion through an iconv descriptor; empty when it fails.
std::string convert(iconv_t cd, const std::string& in, size_t room) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(room, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
      src_left != 0)
    return {};
  // The shift state back to the initial one, for stateful sets.
  if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1))
    return {};
  out.resize(out.size() - dst_left);
  return out;
}

// A typed byte of a single-byte set as the code point it names.
char32_t code_point_of(iconv_t to_utf32, uint8_t byte) {
  const std::string out =
      convert(to_utf32, std::string(1, static_cast<char>(byte)), 8);
  if (out.size() != 4) return 0;
  char32_t cp = 0;
  std::memcpy(&cp, out.data(), 4);
  return cp;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

char Charset::stand_in(uint8_t byte) {
  if (byte < 32) return kControlStandIns[byte];
  if (byte == 127) return '^';
  if (byte < 128) return static_cast<char>(byte);
  return kUpperStandIns[byte - 128];
}

const Charset& Charset::utf8() {
  static const Charset set = [] {
    Charset s;
    s.utf8_ = true;
    for (int b = 0; b < 256; ++b) {
      const char* bytes = glyph_utf8(static_cast<uint8_t>(b));
      std::memcpy(s.glyphs_[b].data(), bytes, std::strlen(bytes));
    }
    return s;
  }();
  return set;
}

Charset Charset::for_codeset(const std::string& codeset) {
  if (codeset == "UTF-8" || codeset == "utf8") return utf8();
  Charset s;
  const Iconv out(codeset.c_str(), "UTF-8");
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    std::string bytes;
    if (byte >= 32 && byte < 127)
      bytes.assign(1, static_cast<char>(byte));
    else
      bytes = convert(out.get(), glyph_utf8(byte), 7);
    if (bytes.empty() || bytes.size() >= s.glyphs_[b].size())
      bytes.assign(1, stand_in(byte));
    std::memcpy(s.glyphs_[b].data(), bytes.data(), bytes.size());
  }
  // Typed keys: a set where every byte is one character is read byte by
  // byte; in any other, what is not ASCII is dropped.
  const Iconv in("UTF-32LE", codeset.c_str());
  s.single_byte_ = code_point_of(in.get(), 0xE9) != 0;
  for (int b = 0x80; b < 0x100 && s.single_byte_; ++b) {
    const char32_t cp = code_point_of(in.get(), static_cast<uint8_t>(b));
    s.typed_[b - 0x80] = cp != 0 ? upper_byte_of(cp) : 0;
  }
  return s;
}

std::string Charset::locale_codeset() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";
  std::string codeset = nl_langinfo_l(CODESET, user);
  freelocale(user);
  return codeset;
}

}  // namespace console

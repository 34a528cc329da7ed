// The key decoder fed host bytes with the time each came: every key it
// gives is whole (a 0 is always followed by its scan code, in the same
// batch), nothing waits forever, and after any input the next sequence of
// a terminal decodes as it should.
#include <cstdint>
#include <string>

#include "platform/console/key_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_timeout(const console::KeyDecoder& decoder, uint64_t now) {
  const int wait = decoder.timeout_ms(now);
  fuzz::check(
      wait >= -1 &&
          wait <= static_cast<int>(console::KeyDecoder::kDefaultEscapeDelayMs),
      "the decoder waits at most the Esc timeout");
}

}  // namespace

// Each pair of bytes: a gap (its low 7 bits in ms; the high bit tells the
// decoder the time first, as a wait without input does), then a host byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console::KeyDecoder decoder;
  uint64_t now = 1000;
  for (size_t i = 0; i + 1 < size; i += 2) {
    now += data[i] & 0x7F;
    std::string keys;
    if ((data[i] & 0x80) != 0) {
      decoder.idle(now, keys);
      fuzz::check_whole_keys(keys);
      keys.clear();
    }
    decoder.feed(data[i + 1], now, keys);
    fuzz::check_whole_keys(keys);
    check_timeout(decoder, now);
  }

  now += 1000;
  std::string keys;
  decoder.idle(now, keys);
  fuzz::check_whole_keys(keys);
  fuzz::check(decoder.timeout_ms(now) == -1,
              "after the timeout nothing is left waiting");

  keys.clear();
  for (const char byte : std::string("\x1b[A"))
    decoder.feed(static_cast<uint8_t>(byte), now, keys);
  fuzz::check(keys == std::string("\0\x48", 2),
              "after any input, the Up sequence gives 0 and 72");
  return 0;
}

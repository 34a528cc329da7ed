// The headless console's key-script parser: every extended key it gives
// is whole (0 and a scan code), and a script without braces or bytes above
// 127 is typed exactly as written.
#include <cstdint>
#include <string>

#include "platform/console/key_script.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A script comes from the environment, which holds no NUL.
  const std::string script = fuzz::text_of(fuzz::bytes_of(data, size));
  const std::string keys = console::parse_key_script(script);

  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\0') continue;
    fuzz::check(i + 1 < keys.size() && keys[i + 1] != '\0',
                "a 0 is followed by a scan code");
    ++i;
  }
  fuzz::check(keys.size() <= script.size(), "no key comes from nothing");

  bool plain = true;
  for (const char c : script)
    if (c == '{' || static_cast<uint8_t>(c) >= 0x80) plain = false;
  if (plain) fuzz::check(keys == script, "a plain script is typed as written");
  return 0;
}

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

  fuzz::check_whole_keys(keys);
  fuzz::check(keys.size() <= script.size(),
              "never more key bytes than script bytes");

  bool plain = true;
  for (const char c : script)
    if (c == '{' || static_cast<uint8_t>(c) >= 0x80) plain = false;
  if (plain) fuzz::check(keys == script, "a plain script is typed as written");
  return 0;
}

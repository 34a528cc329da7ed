#include "tools/command/output.h"

#include <algorithm>
#include <cstdint>

#include "platform/dos/dos.h"

namespace command {

void Output::text(std::string_view bytes) {
  // A run at a time, as DOS output takes it.
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), UINT16_MAX);
    dos_.chars_out(reinterpret_cast<const uint8_t*>(bytes.data()),
                   static_cast<uint16_t>(n));
    bytes.remove_prefix(n);
  }
}

void Output::line(std::string_view bytes) {
  text(bytes);
  text("\r\n");
}

void Output::pause() {
  text(kPausePrompt);
  // An extended key is two bytes; leave none of it to whoever reads next.
  if (dos_.char_in_no_echo() == 0) dos_.char_in_no_echo();
  line();
}

}  // namespace command

#include "tools/command/output.h"

#include <cstdint>

#include "platform/dos/dos.h"

namespace command {

void Output::text(std::string_view bytes) {
  for (const char ch : bytes) dos_.char_out(static_cast<uint8_t>(ch));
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

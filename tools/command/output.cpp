#include "tools/command/output.h"

#include <algorithm>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"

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

namespace command {

char Output::ask(std::string_view question, std::string_view answers) {
  text(question);
  for (;;) {
    const uint8_t key = dos_.char_in_no_echo();
    if (key == 0) {
      dos_.char_in_no_echo();  // the scan code of an extended key
      continue;
    }
    const char answer = dos::ascii_upper(static_cast<char>(key));
    if (answers.find(answer) != std::string_view::npos) {
      line(std::string(1, answer));
      return answer;
    }
  }
}

bool Output::ask_line_yes_no(std::string_view question) {
  for (;;) {
    text(question);
    const std::string answer = dos::ascii_upper(read_line());
    if (answer == "Y" || answer == "N") return answer == "Y";
  }
}

std::string Output::read_line() {
  uint8_t buffer[2 + 128] = {128};
  dos_.buffered_input(buffer);
  line();
  return std::string(reinterpret_cast<const char*>(buffer + 2), buffer[1]);
}

}  // namespace command

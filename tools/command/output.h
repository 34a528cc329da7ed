// The interpreter's output: bytes through DOS character output, so that
// they follow a redirection and land on the caller's screen where its
// cursor stands.
#pragma once

#include <string>
#include <string_view>

namespace dos {
class Dos;
}

namespace command {

inline constexpr std::string_view kPausePrompt =
    "Press any key to continue . . .";

class Output {
 public:
  explicit Output(dos::Dos& dos) : dos_(dos) {}

  // Writes the bytes as they stand.
  void text(std::string_view bytes);
  // Writes the bytes and a line end (carriage return, line feed).
  void line(std::string_view bytes = {});
  // The pause prompt; waits for one key (both bytes of an extended key),
  // then ends the line.
  void pause();
  // Asks until one of the answers (capitals) is typed, either case; the
  // answer is echoed with a line end and returned.
  char ask(std::string_view question, std::string_view answers);
  // Asks until a line answers Y or N; true for Y.
  bool ask_line_yes_no(std::string_view question);
  // A line of input as the console edits it, without its end.
  std::string read_line();

 private:
  dos::Dos& dos_;
};

}  // namespace command

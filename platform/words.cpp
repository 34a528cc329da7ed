// Splitting a command line into words.
#include "platform/words.h"

#include <utility>

namespace platform {

std::vector<std::string> split_on_blanks(std::string_view text,
                                         std::string_view word_starts) {
  std::vector<std::string> words;
  std::string word;
  auto push = [&] {
    // Runs of blanks yield no empty words.
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string's content is unspecified, so it is emptied before reuse.
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      push();
      continue;
    }
    // With '/' here, "A:/V" gives "A:" and "/V".
    if (word_starts.find(c) != std::string_view::npos) push();
    word.push_back(c);
  }
  // No blank need follow the last word.
  push();
  return words;
}

}  // namespace platform

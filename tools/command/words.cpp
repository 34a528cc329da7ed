/*
 * Sorts an argument text into names and switches and answers questions about paths by their last
 * component. Commands take out the switches they know with take, and left_over then reports the
 * first one remaining, so it belongs after the last take. The path questions build on
 * directory_part, and is_directory alone asks DOS.
 */
#include "tools/command/words.h"

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/runtime.h"

namespace command {

bool Words::take(std::string_view letters) {
  for (auto it = switches.begin(); it != switches.end(); ++it) {
    // The slash is dropped and the rest must match whole: "Y" takes "/y" but not "/YES".
    if (!dos::same_ignoring_case(std::string_view(*it).substr(1), letters))
      continue;
    switches.erase(it);
    return true;
  }
  return false;
}

std::string Words::left_over() const {
  if (switches.empty()) return {};
  return "Invalid switch - " + switches.front();
}

Words words_of(std::string_view arguments) {
  Words words;
  for (std::string& word : dos::split_on_blanks(arguments, "/"))
    (word.front() == '/' ? words.switches : words.names)
        .push_back(std::move(word));
  return words;
}

std::string directory_part(std::string_view path) {
  // "C:\DOS\A.TXT" gives "C:\DOS\" and "A:X" gives "A:"; a bare name gives an empty string.
  const size_t end = path.find_last_of(":\\/");
  return std::string(end == std::string_view::npos ? std::string_view{}
                                                   : path.substr(0, end + 1));
}

bool names_every_file(std::string_view path) {
  const std::string_view last = path.substr(directory_part(path).size());
  return last.empty() || last == "*.*" || last == "*" || last == "????????.???";
}

bool is_directory(scriptrt::Runtime& rt, const std::string& path) {
  if (path.empty()) return false;
  const std::string_view last =
      std::string_view(path).substr(directory_part(path).size());
  // "A:" leaves an empty last component and counts as a directory without a call to DOS.
  if (last.empty() || last == "." || last == "..") return true;
  const dos::Result<uint8_t> attributes =
      rt.machine.dos().attributes(path.c_str());
  return attributes && (attributes.value & dos::attr::kDirectory) != 0;
}

}  // namespace command

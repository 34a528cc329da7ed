// The DOS environment of the interpreter, which its children inherit:
// the NAME=value entries SET, PATH and the batch files' %NAME% work on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scriptrt {
struct Runtime;
}

namespace command {

inline constexpr std::string_view kOutOfEnvironment =
    "Out of environment space";

class DosEnvironment {
 public:
  explicit DosEnvironment(scriptrt::Runtime& rt) : rt_(rt) {}

  // The value of NAME, the name in either case; nullopt when unset.
  std::optional<std::string> get(std::string_view name) const;
  // Every entry as it stands, NAME=value.
  std::vector<std::string> entries() const;
  // Sets NAME (in capitals) to the value; an empty value removes it.
  // False when the block has no room for it: nothing is changed.
  bool set(std::string_view name, std::string_view value);

 private:
  // Moves the entries to a block of at least `bytes`; false when memory
  // is short.
  bool grow(size_t bytes);
  size_t capacity() const;

  scriptrt::Runtime& rt_;
};

}  // namespace command

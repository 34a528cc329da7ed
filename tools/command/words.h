// What the internal commands share: their context, the words and switches
// of an argument text, path pieces, and the messages more than one says.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scriptrt {
struct Runtime;
}

namespace command {

class Output;
class DosEnvironment;

inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kParameterMissing =
    "Required parameter missing";
inline constexpr std::string_view kInvalidDrive = "Invalid drive specification";
inline constexpr std::string_view kSyntaxError = "Syntax error";

// What an internal command runs with.
struct Context {
  scriptrt::Runtime& rt;
  Output& out;
  DosEnvironment& environment;
  bool in_batch = false;  // a line of a batch file, not one typed
};

// An argument text as names and switches ("/Y", as typed); a switch may
// follow a name without a blank.
struct Words {
  std::vector<std::string> names;
  std::vector<std::string> switches;

  // Takes the switch (letters after the slash, either case) out; whether
  // it was there.
  bool take(std::string_view letters);
  // "Invalid switch - /X" for the first switch left, or empty.
  std::string left_over() const;
};
Words words_of(std::string_view arguments);

// The directory part of a path: up to and including its last separator
// (a drive's colon counts).
std::string directory_part(std::string_view path);
// Whether the last component of the path is "*.*" or empty, so that a
// command takes every file of the directory.
bool names_every_file(std::string_view path);
// Whether a path (no wildcards) is an existing directory or a drive root.
bool is_directory(scriptrt::Runtime& rt, const std::string& path);

}  // namespace command

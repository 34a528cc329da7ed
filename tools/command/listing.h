// DIR, the interpreter's directory listing in the classic layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {
class Dos;
}

namespace command {

class Output;

// Lines of listing between two pauses under /P.
inline constexpr int kPageLines = 23;

// Lists what the arguments name: a directory's contents, the entries a
// pattern matches, or the current directory; /P pauses after each page,
// /W shows names only, five to a line. Returns the exit code: 0 when
// something was listed, 1 otherwise.
int list_directory(dos::Dos& dos, Output& out, std::string_view arguments);

// " Volume in drive A is NAME", or " ... has no label".
std::string volume_line(dos::Dos& dos, uint8_t drive);

}  // namespace command

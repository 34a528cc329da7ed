// Command lines taken apart into words, by the settings (a printer
// command), the kernel (a program's tail) and the tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The words of a text split on blanks (spaces and tabs); a byte of
// word_starts also begins a word of its own, as '/' does in "A:/V".
std::vector<std::string> split_on_blanks(std::string_view text,
                                         std::string_view word_starts = {});

}  // namespace platform

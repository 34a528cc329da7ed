// The key script of a headless console: characters as typed and named
// keys in braces, turned into the DOS key bytes a keyboard would give.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Parses a key script: {Enter} {Esc} {Tab} {Backspace} {F1}..{F12} {Up}
// {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del} {Ctrl-A}..
// {Ctrl-Z}, "{{" for a brace; UTF-8 characters of code page 437 give their
// byte. A brace that names no key stands for itself.
std::string parse_key_script(std::string_view script);

}  // namespace console

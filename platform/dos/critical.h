// DOS's critical-error question: a drive that is not ready, or holds no DOS
// disk, asks on the console what to do before a service gives up.
#pragma once

#include <cstdint>

#include "platform/dos/hdr/error.h"

namespace console {
class Console;
}

namespace dos {

enum class CriticalAnswer : uint8_t { Abort, Retry, Fail };

// The host exit status of a program ended by Abort; its parent's return
// code then tells a critical error (type 2).
inline constexpr int kAbortedExit = 0xC2;

// Whether a drive's answer is one DOS asks the user about.
bool is_critical(Error error);

// "Not ready reading drive A" (or "General failure reading drive A" for a
// disk that holds no DOS file system) and "Abort, Retry, Fail?", asked
// until one of the three is typed; Fail when nobody can answer.
CriticalAnswer ask_critical(console::Console& console, uint8_t drive,
                            Error error);

}  // namespace dos

#include "platform/console/console.h"

#include <unistd.h>

#include "platform/console/device.h"
#include "platform/console/shared_memory.h"
#include "platform/settings.h"

namespace console {

std::unique_ptr<Console> Console::open(const platform::Settings& settings) {
  if (settings.keys || settings.screen_dump) return open_headless(settings);
  // Output to a terminal is always painted from the model or written as
  // lines through a filter, so no byte a program writes reaches the
  // terminal raw, even when the keys are piped.
  if (isatty(STDOUT_FILENO)) {
    // A tool started from a shell, or by one that was, writes lines.
    const auto& fd = settings.inherited.console_fd;
    if (settings.tool && (!fd || SharedMemory::holds_lines(*fd)))
      return open_lines(settings, isatty(STDIN_FILENO));
    return open_terminal(settings, isatty(STDIN_FILENO));
  }
  return open_streams(settings);
}

}  // namespace console

#include "platform/console/console.h"

#include <unistd.h>

#include "platform/console/device.h"
#include "platform/settings.h"

namespace console {

std::unique_ptr<Console> Console::open(const platform::Settings& settings) {
  if (settings.keys || settings.screen_dump) return open_headless(settings);
  // Output to a terminal is always painted from the model, so no byte a
  // program writes reaches the terminal raw, even when the keys are piped.
  if (isatty(STDOUT_FILENO))
    return open_terminal(settings, isatty(STDIN_FILENO));
  return open_streams(settings);
}

}  // namespace console

// Keys from standard input: a terminal's key sequences through the decoder
// (in the locale's character set), or piped bytes as they come.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console/charset.h"
#include "platform/console/key_decoder.h"

namespace console {

class HostInput {
 public:
  // Piped bytes take a line feed (or a CR LF pair) as Enter when asked.
  HostInput(bool from_terminal, bool line_feed_is_enter,
            uint64_t escape_delay_ms, const Charset& charset);

  bool from_terminal() const { return from_terminal_; }
  // Waits for input as long as a begun key sequence may still wait (for
  // ever when none is begun), and appends the keys it gives; false at the
  // end of the input (hang-up, end of file).
  bool wait(std::string& keys);
  // Reads what has come; false at the end of the input.
  bool read(std::string& keys);
  // Typed characters that gave no key since the last call (see KeyDecoder).
  uint32_t take_refused() { return decoder_.take_refused(); }

 private:
  const bool from_terminal_;
  const bool line_feed_is_enter_;
  bool after_return_ = false;
  KeyDecoder decoder_;
};

}  // namespace console

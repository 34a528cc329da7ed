/*
 * Waits on standard input and turns what arrives into key bytes. wait() sleeps in poll() until
 * input, a wake-up or the decoder's deadline, lets read() take the bytes, then tells the decoder
 * the time so that a lone Esc can come out. Terminal bytes pass through the decoder; piped ones
 * bypass it.
 */
#include "platform/console/host_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/host_terminal.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/signals.h"

namespace console {

namespace {
constexpr int kInput = 0;
}  // namespace

HostInput::HostInput(bool from_terminal, bool line_feed_is_enter,
                     uint64_t escape_delay_ms, const Charset& charset)
    : from_terminal_(from_terminal),
      line_feed_is_enter_(line_feed_is_enter),
      decoder_(escape_delay_ms) {
  // The decoder keeps only the table's address, so the table must outlive this object.
  if (charset.single_byte()) decoder_.use_single_byte(charset.typed_bytes());
}

// An ending signal wakes the wait, and the program ends from here.
bool HostInput::wait(std::string& keys) {
  pollfd fds[2] = {{kInput, POLLIN, 0},
                   {platform::signals::wake_fd(), POLLIN, 0}};
  const int ready = poll(fds, 2, decoder_.timeout_ms(host::now_ms()));
  if (ready > 0 && fds[1].revents != 0) platform::signals::woken();
  // A wait cut short by a signal is not the end of input: it returns true, perhaps with no keys.
  if (ready < 0 && errno != EINTR) return false;
  if (ready > 0 && fds[0].revents != 0 && !read(keys)) return false;
  decoder_.idle(host::now_ms(), keys);
  return true;
}

bool HostInput::read(std::string& keys) {
  using dos::ctl::kLineFeed;
  using dos::ctl::kReturn;
  uint8_t bytes[256];
  const ssize_t n = ::read(kInput, bytes, sizeof bytes);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  const uint64_t now = host::now_ms();
  for (ssize_t i = 0; i < n; ++i) {
    const uint8_t byte = bytes[i];
    if (from_terminal_) {
      decoder_.feed(byte, now, keys);
    } else if (!line_feed_is_enter_ || byte != kLineFeed) {
      keys += static_cast<char>(byte);
    } else if (!after_return_) {
      keys += static_cast<char>(kReturn);
    }
    // Kept between calls, so a CR LF pair split over two reads is still one Enter.
    after_return_ = byte == kReturn;
  }
  return true;
}

}  // namespace console

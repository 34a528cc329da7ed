// The console on raw streams, as DOS redirection has it: key bytes as they
// come from standard input, CON output as it is to standard output.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/device.h"
#include "platform/settings.h"

namespace console {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr size_t kFlushAt = 4096;

class StreamConsole final : public Device {
 public:
  explicit StreamConsole(const platform::Settings& settings)
      : Device(settings.inherited.console_fd) {}
  ~StreamConsole() override { shutdown(); }
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  using Device::write;
  void write(const uint8_t* bytes, size_t count) override {
    // The model stays current for the BIOS and children.
    Device::write(bytes, count);
    out_.append(reinterpret_cast<const char*>(bytes), count);
    if (out_.size() >= kFlushAt) flush();
  }

  void flush() override {
    std::string_view bytes = out_;
    while (!bytes.empty()) {
      const ssize_t n = ::write(kOutput, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // nowhere to go: dropped, as a full disk would
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    out_.clear();
  }

  void suspend() override { flush(); }
  // Lines from a file or a pipe are a script's, not a user's answers.
  bool can_answer() override { return keys_waiting() || isatty(kInput) == 1; }

  // A line is what comes up to a carriage return or a line feed; a CR LF
  // pair ends one line. Nothing is echoed: the input is no typing.
  void read_line(uint8_t* buffer) override {
    const int capacity = buffer[0];
    if (capacity == 0) return;
    int count = 0;
    for (;;) {
      const uint8_t byte = read_byte();
      const bool pair = after_return_ && byte == '\n' && count == 0;
      after_return_ = false;
      if (pair) continue;
      if (byte == '\r' || byte == '\n') {
        after_return_ = byte == '\r';
        buffer[2 + count] = '\r';
        buffer[1] = static_cast<uint8_t>(count);
        return;
      }
      if (count < capacity - 1) buffer[2 + count++] = byte;
    }
  }

 private:
  void at_key_wait() override { flush(); }

  bool fetch_keys() override {
    char bytes[512];
    for (;;) {
      const ssize_t n = ::read(kInput, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      push_keys(std::string_view(bytes, static_cast<size_t>(n)));
      return true;
    }
  }

  void finish() override { flush(); }

  std::string out_;
  bool after_return_ = false;
};

}  // namespace

std::unique_ptr<Console> open_streams(const platform::Settings& settings) {
  return std::make_unique<StreamConsole>(settings);
}

}  // namespace console

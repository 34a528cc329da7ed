// The headless console of screen tests: keys from a script, the screen
// dumped to a file at every key wait and at the end.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/console/device.h"
#include "platform/console/key_script.h"
#include "platform/console/screen_dump.h"
#include "platform/settings.h"

namespace console {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

class HeadlessConsole final : public Device {
 public:
  explicit HeadlessConsole(const platform::Settings& settings)
      : Device(settings.inherited.console_fd) {
    // The script is fed to the ring as the ring empties, whatever its
    // length. A child has the same script and reads on where the session
    // stands in it, which the shared block keeps.
    if (settings.keys) script_ = parse_key_script(*settings.keys);
    if (!inherited()) feed();
    if (settings.screen_dump)
      dump_fd_ = ::open(settings.screen_dump->c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  ~HeadlessConsole() override {
    shutdown();
    if (dump_fd_ >= 0) ::close(dump_fd_);
  }
  HeadlessConsole(const HeadlessConsole&) = delete;
  HeadlessConsole& operator=(const HeadlessConsole&) = delete;

 private:
  void at_key_wait() override { dump("wait"); }
  bool can_answer() override { return keys_waiting() || feed() > 0; }
  bool fetch_keys() override { return feed() > 0; }
  void finish() override { dump("exit"); }

  void dump(std::string_view reason) {
    if (dump_fd_ < 0) return;
    SharedBlock& b = block();
    write_all(dump_fd_, format_dump(b, ++b.screens_dumped, reason));
  }

  // Puts the next part of the script in the ring; 0 at its end.
  size_t feed() {
    SharedBlock& b = block();
    if (b.script_fed >= script_.size()) return 0;
    const size_t taken =
        push_keys(std::string_view(script_).substr(b.script_fed));
    b.script_fed += taken;
    return taken;
  }

  std::string script_;
  int dump_fd_ = -1;
};

}  // namespace

std::unique_ptr<Console> open_headless(const platform::Settings& settings) {
  return std::make_unique<HeadlessConsole>(settings);
}

}  // namespace console

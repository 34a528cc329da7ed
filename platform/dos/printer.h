// The printer behind the PRN device: a host file that receives the bytes
// appended, or a command (run without a shell) that receives them on its
// standard input.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/error.h"

namespace platform {
struct Settings;
}

namespace dos {

class Printer {
 public:
  // destination: a file path, or "|" and a command line split on blanks;
  // make_folders creates a file printer's missing folders when it opens.
  explicit Printer(std::string destination, bool make_folders = false);
  // Closes the printer, waiting for its command.
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The printer the settings ask for: VOSKARI_PRINTER, else "|lp" when lp
  // is on the host PATH, else printer.txt in the data folder (created with
  // the folder when first needed).
  static std::unique_ptr<Printer> from_settings(
      const platform::Settings& settings);

  // Opens the file or starts the command, unless it is open already.
  // Error 2 for a command that cannot be found, 3 for a file printer whose
  // folder is missing, 5 for anything that may not be written or run.
  Status open();
  // Opens if needed; the bytes go out unchanged. A command that has ended
  // or a full disk gives a short count.
  Result<uint16_t> write(const uint8_t* bytes, uint16_t count);
  // Closes the file, or closes the command's input and waits for it.
  void close();
  bool is_open() const { return fd_ >= 0; }
  // The descriptor the bytes are written to, opening it if needed; -1
  // when the printer cannot be opened.
  int descriptor();

  // PRN handles hold the printer; it closes when the last one lets go.
  void acquire() { ++holders_; }
  void release();
  // Hands what was printed on (the command's job ends) when no handle but
  // the standing one holds the printer; called when the program waits for
  // a key, so a print is not kept back until the program ends.
  void end_idle_job();

  const std::string& destination() const { return destination_; }

 private:
  Status open_file();
  Status start_command();

  std::string destination_;
  bool make_folders_ = false;
  int fd_ = -1;
  pid_t child_ = -1;
  int holders_ = 0;
};

}  // namespace dos

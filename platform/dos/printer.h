// The printer behind the PRN device: a host file that receives the bytes
// appended, or a command (run without a shell) that receives them on its
// standard input. Each job is first kept whole in a file of the job
// folder and handed on when it ends, so that a job the printer refuses is
// not lost.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/hdr/error.h"

namespace platform {
struct Settings;
}

namespace dos {

// A job that could not be printed.
struct JobFailure {
  std::string reason;    // one line: what went wrong
  std::string job;       // the host file that keeps the job's bytes
  std::string messages;  // the first line the command wrote on stderr
};

class Printer {
 public:
  // destination: a file path, or "|" and a command line split on blanks;
  // jobs wait in job_folder (made when needed); make_folders creates a
  // file printer's missing folders too.
  Printer(std::string destination, std::string job_folder,
          bool make_folders = false);
  // Ends the job in hand, waiting for its command.
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The printer the settings ask for: VOSKARI_PRINTER, else "|lp" when lp
  // is on the host PATH, else printer.txt in the data folder (created with
  // the folder when first needed); jobs wait in the data folder.
  static std::unique_ptr<Printer> from_settings(
      const platform::Settings& settings);

  // Begins a job, unless one is open: a new job file in the job folder.
  // Error 3 when that folder cannot be made, 5 when it may not be written.
  Status open();
  // Opens if needed; the bytes go into the job unchanged. A full disk
  // gives a short count.
  Result<uint16_t> write(const uint8_t* bytes, uint16_t count);
  // Ends the job: its bytes go to the file or the command, and its file
  // goes; a job that could not be printed stays in its file.
  void close();
  // Ends the job as close does and says what could not be printed;
  // nothing when no job was open or it was printed.
  std::optional<JobFailure> end_job();
  bool is_open() const { return fd_ >= 0; }
  // The descriptor the bytes are written to, opening it if needed; -1
  // when the printer cannot be opened.
  int descriptor();

  // PRN handles hold the printer; it closes when the last one lets go.
  void acquire() { ++holders_; }
  void release();
  // Hands what was printed on (the job ends) when no handle but the
  // standing one holds the printer; called when the program waits for a
  // key, so a print is not kept back until the program ends.
  void end_idle_job();

  const std::string& destination() const { return destination_; }

 private:
  std::optional<std::string> hand_on();
  std::optional<std::string> run_command(const std::string& messages);
  std::optional<std::string> append_to_file();

  std::string destination_;
  std::string job_folder_;
  bool make_folders_ = false;
  int fd_ = -1;
  std::string job_;      // the job file while a job is open
  int write_error_ = 0;  // errno of a write the job file refused
  int holders_ = 0;
};

}  // namespace dos

// Files the program is still writing: an ending signal (or Ctrl-C) removes
// them, so that no fragment is left behind to pass for the file.
#pragma once

#include <string>

namespace dos {

// What removes an unfinished file that is no host file (one inside an
// image); it is called on the main thread only, as the program ends.
class UnfinishedRemoval {
 public:
  virtual void remove_unfinished() = 0;

 protected:
  ~UnfinishedRemoval() = default;
};

// Keeps a host path, or a removal, for should the program be ended; the
// slot to hand to finished_file, or -1 when none is free (the file then
// only carries the oldest DOS time until it is finished).
int unfinished_file(const std::string& host_path);
int unfinished_file(UnfinishedRemoval& removal);
// The file is complete, or closed: an end leaves it alone from now on.
void finished_file(int slot);

// Removes every unfinished file; on the main thread, the program ending.
void remove_unfinished_files();
// Removes the unfinished host files only, with nothing but unlink, as a
// signal handler may; those inside images keep their oldest time.
void unlink_unfinished_host_files();

}  // namespace dos

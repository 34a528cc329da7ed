// Files the program is still writing: a signal that ends the program
// (SIGTERM, SIGHUP, a closed terminal) removes them, so that no fragment
// is left behind to pass for the file.
#pragma once

#include <string>

namespace dos {

// Keeps a host path to remove should the program be ended; the slot to
// hand to finished_file, or -1 when none is free (the file then only
// carries the oldest DOS time until it is finished).
int unfinished_file(const std::string& host_path);
// The file is complete, or closed: a signal leaves it alone from now on.
void finished_file(int slot);

// Chains the removal in front of whatever handles SIGTERM and SIGHUP now;
// once per program, after the console has installed its own handlers. A
// signal that is ignored (nohup) stays ignored.
void remove_unfinished_files_on_signals();

}  // namespace dos

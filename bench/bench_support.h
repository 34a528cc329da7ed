// What every benchmark row shares: running host commands and filemenu,
// timing paired runs against an anchor, and printing a row with its target.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// Wall time of a piece of work, in seconds.
double seconds(const std::function<void()>& work);

// Runs a host command (no shell) with standard input from /dev/null and
// standard output to `out`; its wait status.
int run(std::vector<std::string> args, const char* out = "/dev/null");

// One program run measured by a small waiting process of its own, so the
// peak is the program's and not this benchmark's (a child spawned from
// here starts with our resident set as its floor).
struct ProgramRun {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

// filemenu in `home` (HOME and the start folder), keys on standard input;
// settings such as "VOSKARI_DRIVE_A=..." are added to its environment.
ProgramRun run_filemenu(const fs::path& home, const std::string& keys,
                        const std::vector<std::string>& settings = {});
// The same under `strace -f -c`: the number of system calls it made.
long count_filemenu_calls(const fs::path& home, const std::string& keys);
// The waiting process: runs argv, then writes "status peak_kb seconds" to
// the file named. Returns its own exit code.
int measure_child(const char* result_file, char** argv);

// Paired runs: before each run `prepare` (the rm) is called and the disks
// are synced; the order alternates so neither side always runs first.
// A second anchor, when given, runs in the same rounds as a reference.
struct Pairs {
  std::vector<double> anchor;
  std::vector<double> ours;
  std::vector<double> reference;
  double median_ratio() const { return median_ratio_to(anchor); }
  double median_ratio_to(const std::vector<double>& side) const;
};
using Timed = std::function<double()>;
Pairs run_pairs(int count, const std::function<void()>& prepare,
                const Timed& anchor, const Timed& ours,
                const Timed& reference = nullptr);

double median(std::vector<double> values);

// One row: what, the figure and its unit, the target, met or NOT met.
void report(const std::string& what, double figure, const char* unit,
            const char* comparison, double target);
// A line of detail under a row.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Files for the runs.
void write_file(const fs::path& path, size_t bytes, char fill);
void write_small_files(const fs::path& folder, int count);
// 100 MB of 62-character lines ending in CR LF; the number of lines.
size_t write_text_file(const fs::path& path);
long count_entries(const fs::path& folder);

}  // namespace bench

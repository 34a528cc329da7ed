/*
 * Starts programs as child processes, times them and turns the times into printed rows. A measured
 * filemenu run passes through a second process of this benchmark: run_filemenu starts it with
 * --measure, measure_child forks the real program, waits and writes three figures to a file, and
 * run_filemenu reads them back. run_pairs gathers times round by round, Pairs divides them index
 * by index, and report prints a figure against its target.
 */
#include "bench/bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/spawn/spawn.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

using spawning::our_environment;
using spawning::Spawn;

// The wait status, or -1 when the program could not be started.
int wait_status(const Spawn& spawn) {
  return spawning::spawn_and_wait(spawn).value_or(-1);
}

std::string self_path() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "voskari_bench";
}

// Raw key bytes in the key script's words: Enter, Esc and F1 named, a
// brace doubled, every other byte as it is.
std::string key_script(const std::string& keys) {
  std::string script;
  for (size_t i = 0; i < keys.size(); ++i) {
    const char key = keys[i];
    if (key == '\r') {
      script += "{Enter}";
    } else if (key == '\x1b') {
      script += "{Esc}";
    } else if (key == '\0' && i + 1 < keys.size() && keys[i + 1] == ';') {
      // Zero and ';' are two bytes for one key, hence the extra step of i; a zero without ';'
      // after it is copied as it is.
      script += "{F1}";
      ++i;
    } else if (key == '{') {
      script += "{{";
    } else {
      script += key;
    }
  }
  return script;
}

// filemenu's run in a home folder of its own, keys from the key script
// (a menu takes no keys on a standard input that is no terminal).
Spawn filemenu_spawn(const fs::path& home, const std::string& keys,
                     const std::vector<std::string>& settings = {}) {
  Spawn s;
  // Inherited VOSKARI_ variables are dropped, so settings in the caller's shell cannot change a
  // measured run.
  for (const std::string& e : our_environment())
    if (e.rfind("VOSKARI_", 0) != 0) s.env.push_back(e);
  s.env.push_back("HOME=" + home.string());
  s.env.push_back("XDG_DATA_HOME=" + home.string());
  s.env.push_back("VOSKARI_PRINTER=" + (home / "printer.txt").string());
  s.env.push_back("VOSKARI_KEYS=" + key_script(keys));
  s.env.insert(s.env.end(), settings.begin(), settings.end());
  s.args = {std::string(VOSKARI_BIN_DIR) + "/filemenu"};
  s.in = "/dev/null";
  s.dir = home.string();
  return s;
}

// The calls of strace -c's closing "total" line.
long total_calls(const fs::path& summary) {
  std::ifstream in(summary);
  std::string line;
  long calls = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // In a row such as "100.00 0.002 4 500 12 total" the fourth word is 500; the errors column
    // comes after it, so a blank there does not move the count.
    if (w.size() >= 4 && w.back() == "total") calls = std::stol(w[3]);
  }
  return calls;
}

}  // namespace

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int run(std::vector<std::string> args, const char* out) {
  Spawn s;
  s.args = std::move(args);
  s.env = our_environment();
  s.out = out;
  return wait_status(s);
}

ProgramRun run_filemenu(const fs::path& home, const std::string& keys,
                        const std::vector<std::string>& settings) {
  Spawn s = filemenu_spawn(home, keys, settings);
  const fs::path result = home.parent_path() / "measured.txt";
  s.args.insert(s.args.begin(), {self_path(), "--measure", result.string()});
  wait_status(s);
  ProgramRun run;
  // The order is the one measure_child writes. With no file to read, the fields keep their
  // defaults: status -1 and zeros.
  std::ifstream(result) >> run.status >> run.peak_kb >> run.seconds;
  fs::remove(result);
  return run;
}

long count_filemenu_calls(const fs::path& home, const std::string& keys) {
  Spawn s = filemenu_spawn(home, keys);
  const fs::path summary = home.parent_path() / "strace.txt";
  s.args.insert(s.args.begin(), {"strace", "-f", "-c", "-o", summary.string()});
  wait_status(s);
  // Without strace no summary is written and this is -1, which bench_system_calls tests for.
  const long calls = total_calls(summary);
  fs::remove(summary);
  return calls;
}

int measure_child(const char* result_file, char** argv) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    // Reached only when execvp fails; _exit ends the child without flushing stdio buffers copied
    // from the parent.
    _exit(127);
  }
  int status = -1;
  struct rusage usage {};
  // The clock is read after this wait, so the time covers fork, exec and the whole run.
  if (pid > 0) wait4(pid, &status, 0, &usage);
  const double elapsed =
      std::chrono::duration<double>(Clock::now() - start).count();
  std::ofstream(result_file)
      << status << ' ' << usage.ru_maxrss << ' ' << elapsed << '\n';
  return pid > 0 ? 0 : 1;
}

// Sorts its own copy. An even count takes the mean of the middle two: 1, 2, 4, 10 gives 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Dividing within each round keeps slow spells of the host out of the result. Ours 2 and 6 against
// 1 and 4 gives ratios 2 and 1.5, median 1.75. An empty side gives 0.
double Pairs::median_ratio_to(const std::vector<double>& side) const {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < side.size(); ++i)
    ratios.push_back(ours[i] / side[i]);
  return median(ratios);
}

Pairs run_pairs(int count, const std::function<void()>& prepare,
                const Timed& anchor, const Timed& ours,
                const Timed& reference) {
  Pairs pairs;
  auto one = [&](const Timed& work, std::vector<double>& into) {
    if (!work) return;
    prepare();
    // Flushes what prepare and the run before left unwritten, so that it is not charged to the
    // next timing.
    sync();
    into.push_back(work());
  };
  for (int i = 0; i < count; ++i) {
    // Either order appends one value per side, so index i stays the same round in each vector that
    // is filled.
    if (i % 2 == 0) {
      one(anchor, pairs.anchor);
      one(ours, pairs.ours);
      one(reference, pairs.reference);
    } else {
      one(reference, pairs.reference);
      one(ours, pairs.ours);
      one(anchor, pairs.anchor);
    }
  }
  // Clears up after the last run, and lets a prepare that inspects leftovers, as in bench_delete,
  // see that run too.
  prepare();
  return pairs;
}

void report(const std::string& what, double figure, const char* unit,
            const char* comparison, double target) {
  const std::string c = comparison;
  const bool met = c == "<"    ? figure < target
                   : c == "<=" ? figure <= target
                               : figure >= target;
  std::printf("%-58s %9.3f %-5s target %s %g  %s\n", what.c_str(), figure, unit,
              comparison, target, met ? "met" : "NOT met");
  std::fflush(stdout);
}

void note(const char* format, ...) {
  std::printf("  ");
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
}

void write_file(const fs::path& path, size_t bytes, char fill) {
  std::ofstream out(path, std::ios::binary);
  const std::string chunk(1 << 20, fill);
  for (size_t left = bytes; left > 0;) {
    const size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Files of 100 to 1,000 bytes, as a folder of small documents holds.
void write_small_files(const fs::path& folder, int count) {
  fs::create_directories(folder);
  const std::string text(1000, 's');
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    // Sizes run from 100 to 1,000, the length of text, so the write never reads past it: i = 1
    // gives 7919 % 901 = 711, hence 811 bytes.
    const size_t size = 100 + static_cast<size_t>(i * 7919) % 901;
    std::ofstream(folder / name, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(size));
  }
}

// Each line is 64 bytes with its CR LF, so 100,000,000 bytes are exactly 1,562,500 lines.
size_t write_text_file(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line(62, 'v');
  line += "\r\n";
  size_t lines = 0;
  for (size_t written = 0; written < 100u * 1000 * 1000;
       written += line.size(), ++lines)
    out << line;
  return lines;
}

long count_entries(const fs::path& folder) {
  // A folder that was never made counts as 0 instead of making the iterator throw.
  if (!fs::exists(folder)) return 0;
  return static_cast<long>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace bench

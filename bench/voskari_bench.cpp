// The benchmarks: each figure against its anchor among the host's own
// tools, timed in the same run as paired runs (the median of the pairs'
// ratios), and printed next to its target.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "bench/image_bench.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "runtime/runtime.h"

namespace {

using namespace bench;

// Odd, so the median is the ratio of one real pair and not a mean of two.
constexpr int kPairs = 5;

// Keys for Copy from C:\SRC\name to C:\DST\ with every other default.
std::string copy_keys(const std::string& name) {
  return "c\r\\SRC\r" + name + "\r\r\\DST\r\r\r" + " \x1b";
}

// Keys for Delete of every file of C:\folder, both questions answered.
std::string delete_keys(const std::string& folder) {
  return "d\r\\" + folder + "\r\r\r\r\x1b";
}

// Keys for Directory of C:\folder and `pages` keys for its pauses; when
// the keys run out the programs end as by Ctrl-C.
std::string directory_keys(const std::string& folder, size_t pages) {
  // The length 4 is needed because the leading zero byte would otherwise end the literal at once;
  // key_script turns that zero and the ';' into {F1}.
  return std::string("\0;\r\\", 4) + folder + "\r\r" + std::string(pages, ' ');
}

// Keeps only the time and drops the status, so a caller that must know the work was done looks at
// the files afterwards.
double timed_filemenu(const fs::path& home, const std::string& keys) {
  return run_filemenu(home, keys).seconds;
}

// Times one large copy three ways in the same rounds: cp as the anchor, filemenu as ours and dd as
// the reference. cp and dd write to the same target, which prepare removes before each run.
void bench_big_copy(const fs::path& work) {
  const fs::path home = work / "big";
  fs::create_directories(home / "SRC");
  constexpr size_t kSize = size_t{1} << 30;
  write_file(home / "SRC" / "big.dat", kSize, 'y');
  const fs::path ours = home / "DST" / "big.dat";
  const fs::path theirs = home / "cp.dat";
  bool whole = true;
  const Pairs p = run_pairs(
      kPairs,
      [&] {
        fs::remove_all(home / "DST");
        fs::remove(theirs);
        fs::create_directories(home / "DST");
      },
      [&] {
        return seconds([&] {
          run({"cp", (home / "SRC" / "big.dat").string(), theirs.string()});
        });
      },
      [&] {
        const double t = timed_filemenu(home, copy_keys("BIG.DAT"));
        // One bad run leaves this false for good. Only the size is compared, not the contents, and
        // the copy is looked for under the lower-case name although the keys spell it in capitals.
        whole = whole && fs::exists(ours) && fs::file_size(ours) == kSize;
        return t;
      },
      [&] {
        return seconds([&] {
          run({"dd", "if=" + (home / "SRC" / "big.dat").string(),
               "of=" + theirs.string(), "bs=65536", "status=none"});
        });
      });
  report("Copy of one 1 GiB file through filemenu / cp", p.median_ratio(), "x",
         "<=", 1.05);
  // Uses the filemenu times already taken, divided this time by dd's time from the same round.
  report("  the same / dd bs=65536 (a copy through user space)",
         p.median_ratio_to(p.reference), "x", "<=", 1.0);
  note("medians: filemenu %.3f s, cp %.3f s, dd %.3f s%s", median(p.ours),
       median(p.anchor), median(p.reference),
       whole ? "" : "; A COPY WAS INCOMPLETE");
  fs::remove_all(home);
}

// Copies of a folder of small files through filemenu against cp -pR; the
// largest peak of filemenu's runs comes back.
long bench_small_copy(const fs::path& home, int files, double target) {
  long peak_kb = 0;
  // Starts at the full count and can only fall, so one incomplete run shows in the note even when
  // the others copied everything.
  long copied = files;
  const Pairs p = run_pairs(
      kPairs,
      [&] {
        fs::remove_all(home / "DST");
        // CP must be gone before each run: cp -R into an existing folder would put the copy at
        // CP/SRC instead.
        fs::remove_all(home / "CP");
        fs::create_directories(home / "DST");
      },
      [&] {
        return seconds([&] {
          run({"cp", "-pR", (home / "SRC").string(), (home / "CP").string()});
        });
      },
      [&] {
        const ProgramRun r = run_filemenu(home, copy_keys(""));
        peak_kb = std::max(peak_kb, r.peak_kb);
        copied = std::min(copied, count_entries(home / "DST"));
        return r.seconds;
      });
  char what[80];
  std::snprintf(what, sizeof what, "Copy of %d small files / cp -pR", files);
  report(what, p.median_ratio(), "x", "<=", target);
  note("medians: filemenu %.3f s, cp -pR %.3f s; fewest copied %ld of %d",
       median(p.ours), median(p.anchor), copied, files);
  return peak_kb;
}

// Each run deletes a fresh copy of SRC, made in prepare and so outside the timing. The closing
// prepare of run_pairs leaves a full DEL behind, which the caller removes with the whole folder.
void bench_delete(const fs::path& home, int files) {
  const fs::path victim = home / "DEL";
  long left = 0;
  const Pairs p = run_pairs(
      kPairs,
      [&] {
        // Counts what the previous run left before clearing it. The first call finds no folder and
        // counts 0; the last one checks the final round.
        left = std::max(left, count_entries(victim));
        fs::remove_all(victim);
        run({"cp", "-R", (home / "SRC").string(), victim.string()});
      },
      [&] { return seconds([&] {
              run({"rm", "-rf", victim.string()});
            }); },
      [&] { return timed_filemenu(home, delete_keys("DEL")); });
  char what[80];
  std::snprintf(what, sizeof what, "Delete *.* of %d files / rm -rf", files);
  report(what, p.median_ratio(), "x", "<=", 1.0);
  note("medians: filemenu %.3f s, rm -rf %.3f s; most files left %ld",
       median(p.ours), median(p.anchor), left);
}

// Has no anchor: both figures are plain seconds held against fixed limits. The two kinds of run
// take turns, so a slow spell of the host touches both.
void bench_directory(const fs::path& home, int files) {
  std::vector<double> first;
  std::vector<double> whole;
  for (int i = 0; i < kPairs; ++i) {
    // With no page keys the run ends at the first pause, which makes its time that of the first
    // page.
    first.push_back(timed_filemenu(home, directory_keys("SRC", 0)));
    // One key for every 20 files: 100,000 files get 5,000 spaces.
    whole.push_back(
        timed_filemenu(home, directory_keys("SRC", size_t(files) / 20)));
  }
  char what[80];
  std::snprintf(what, sizeof what, "DIR of %d files, first page (median)",
                files);
  report(what, median(first), "s", "<=", 0.30);
  std::snprintf(what, sizeof what, "DIR of %d files, to the end (median)",
                files);
  report(what, median(whole), "s", "<=", 1.6);
}

// Runs the copy at two sizes. The delete and directory rows reuse the large SRC, so they must come
// before its folder is removed.
void bench_folders(const fs::path& work) {
  const fs::path small = work / "small";
  write_small_files(small / "SRC", 10000);
  bench_small_copy(small, 10000, 1.0);
  fs::remove_all(small);

  const fs::path large = work / "large";
  write_small_files(large / "SRC", 100000);
  const long peak_kb = bench_small_copy(large, 100000, 1.0);
  // ru_maxrss is in kilobytes on Linux, so the limit of 16 MB is 16,384 of them.
  report("filemenu peak memory, 100,000-file Copy (ru_maxrss)",
         static_cast<double>(peak_kb) / 1024.0, "MB", "<", 16.0);
  bench_delete(large, 100000);
  bench_directory(large, 100000);
  fs::remove_all(large);
}

// Finds the cost of one more file by counting calls for 1 file and for 2,000 and dividing the
// difference by 1,999, which cancels the calls of starting and ending. With 500 and 14,493 calls
// that is 13,993 / 1,999 = 7.
void bench_system_calls(const fs::path& work) {
  const fs::path home = work / "calls";
  auto calls_for = [&](int files) {
    fs::remove_all(home);
    write_small_files(home / "SRC", files);
    fs::create_directories(home / "DST");
    sync();
    return count_filemenu_calls(home, copy_keys(""));
  };
  constexpr int kFiles = 2000;
  const long one = calls_for(1);
  // Has to be the second count: each one rebuilds the folder, and the entries counted next are
  // those this run copied.
  const long many = calls_for(kFiles);
  const long copied = count_entries(home / "DST");
  fs::remove_all(home);
  if (one < 0 || many < 0) {
    std::printf("system calls: strace missing (apt-get install strace)\n");
    return;
  }
  report("system calls per file, 2,000-file Copy (strace -f -c)",
         static_cast<double>(many - one) / (kFiles - 1), "calls", "<=", 10);
  note("%ld calls for %d files (%ld copied), %ld for one", many, kFiles, copied,
       one);
  note(
      "a file's calls: the search's stat of the entry; open, fstat (its size"
      " and time); create, the folder's fstat (its new time, so the listing"
      " stays current); utimensat to the oldest time (a fragment never"
      " passes for a copy); copy_file_range; utimensat to the source's"
      " time; two closes");
}

void bench_view(const fs::path& work) {
  const fs::path home = work / "view";
  fs::create_directories(home);
  // The line count sets the number of page keys below: 1,562,500 / 23 + 2 gives 67,936 spaces.
  const size_t lines = write_text_file(home / "big.txt");
  // Drive, directory and name, Enter at the bar, then one key a page.
  const std::string keys =
      "v\r\rBIG.TXT\r\r" + std::string(lines / 23 + 2, ' ') + "\x1b";
  const Pairs p = run_pairs(
      kPairs, [] {},
      [&] {
        return seconds([&] { run({"wc", "-l", (home / "big.txt").string()}); });
      },
      [&] { return timed_filemenu(home, keys); });
  report("View of 100 MB to its end, keys on standard input / wc -l",
         p.median_ratio(), "x", "<=", 40);
  note("medians: filemenu %.3f s, wc -l %.3f s (%zu lines)", median(p.ours),
       median(p.anchor), lines);
  fs::remove_all(home);
}

// A machine whose C: is the given folder, headless, started up.
struct Machine {
  explicit Machine(const fs::path& root) {
    settings.keys = "";
    // Drives count from A: as 0, so 2 is C:.
    settings.drives[2] = root.string();
    settings.home = root.string();
    settings.start_dir = root.string();
    settings.data_dir = root.string();
    settings.tools_dir = VOSKARI_TOOLS_DIR;
    settings.printer = (root / "printer.txt").string();
    machine = std::make_unique<platform::Machine>(settings);
    rt = std::make_unique<scriptrt::Runtime>(*machine);
    rt->process.start_up();
  }
  // The order matters: members are destroyed in reverse, so the runtime goes before the machine it
  // was built on, and the machine before its settings.
  platform::Settings settings;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<scriptrt::Runtime> rt;
};

// Calls read_line inside this process, so our side carries no program start while the wc side
// does.
void bench_line_reader(const fs::path& work) {
  const fs::path root = work / "lines";
  fs::create_directories(root);
  const size_t lines = write_text_file(root / "TEXT.TXT");
  Machine m(root);
  scriptrt::Files& files = m.rt->files;
  long read = 0;
  const Pairs p = run_pairs(
      kPairs, [] {},
      [&] {
        return seconds([&] {
          run({"wc", "-l", (root / "TEXT.TXT").string()});
        });
      },
      [&] {
        scriptrt::TextSlot line;
        return seconds([&] {
          // The call that names the file counts as line one. Each later call adds one until the
          // status turns nonzero, and that last call is not counted.
          read = 1;
          files.read_line("C:\\TEXT.TXT", line);
          for (;; ++read) {
            files.read_line("", line);
            files.status_from_eof();
            if (m.rt->status.value != 0) break;
          }
        });
      });
  report("read_line through 100 MB / wc -l", p.median_ratio(), "x", "<=", 3);
  note("medians: read_line %.3f s, wc -l %.3f s (%ld of %zu lines)",
       median(p.ours), median(p.anchor), read, lines);
  fs::remove_all(root);
}

// The runs get no keys, so each ends at its first wait for one; the time includes starting and
// ending the process.
void bench_startup(const fs::path& work) {
  const fs::path home = work / "home";
  fs::create_directories(home);
  std::vector<double> times;
  for (int i = 0; i < 31; ++i) times.push_back(timed_filemenu(home, ""));
  report("filemenu start to first key wait (median of 31)",
         median(times) * 1000.0, "ms", "<", 10.0);
  fs::remove_all(home);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything else: run_filemenu starts this same program with --measure, and that
  // process may only measure. argc > 3 ensures there is a program to run, and argv + 3 keeps the
  // closing null that execvp needs.
  if (argc > 3 && std::strcmp(argv[1], "--measure") == 0)
    return measure_child(argv[2], argv + 3);
  // The process id keeps two benchmarks running at once out of each other's files.
  const fs::path work =
      fs::temp_directory_path() / ("voskari-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string only = argc > 1 ? argv[1] : "";
  // Without an argument every benchmark runs; a name that matches none runs nothing.
  auto wanted = [&](const char* name) { return only.empty() || only == name; };
  if (wanted("startup")) bench_startup(work);
  if (wanted("calls")) bench_system_calls(work);
  if (wanted("lines")) bench_line_reader(work);
  if (wanted("view")) bench_view(work);
  if (wanted("big")) bench_big_copy(work);
  if (wanted("folders")) bench_folders(work);
  if (wanted("image")) bench_image(work);
  fs::remove_all(work);
  // The exit code is 0 even when a row says NOT met, so a script has to read the rows.
  return 0;
}

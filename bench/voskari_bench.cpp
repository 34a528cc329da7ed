// The in-process benchmarks: the run-time's copy, enumeration and line
// reader against the host's own tools, timed in one run and printed as
// ratios next to their targets. Also the start-up time of filemenu.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/settings.h"
#include "runtime/runtime.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a host command (no shell) and waits for it.
int run(std::vector<std::string> args,
        const std::vector<std::string>& extra_env = {},
        const char* out = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                   envp.data()) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

void report(const char* what, double figure, const char* unit, double target,
            bool below) {
  bool met = below ? figure <= target : figure >= target;
  std::printf("%-58s %10.3f %-6s target %s %g  %s\n", what, figure, unit,
              below ? "<=" : ">=", target, met ? "met" : "NOT MET");
}

// A machine whose C: is the given folder, headless, started up.
struct Bench {
  explicit Bench(const std::string& c_root, const std::string& data) {
    settings.keys = "";
    settings.drives[2] = c_root;
    settings.home = c_root;
    settings.start_dir = c_root;
    settings.data_dir = data;
    settings.tools_dir = VOSKARI_TOOLS_DIR;
    settings.printer = data + "/printer.txt";
    machine = std::make_unique<platform::Machine>(settings);
    rt = std::make_unique<scriptrt::Runtime>(*machine);
    rt->process.start_up();
  }
  platform::Settings settings;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<scriptrt::Runtime> rt;
};

void write_file(const fs::path& p, size_t bytes, char fill) {
  std::ofstream out(p, std::ios::binary);
  std::string chunk(1 << 20, fill);
  for (size_t left = bytes; left > 0;) {
    size_t n = std::min(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// A filemenu run with its keys from a file on standard input (the raw
// streams, as DOS redirection feeds a program): wall time and peak
// resident memory in KB.
struct ProgramRun {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

ProgramRun run_filemenu(const fs::path& home, const std::string& keys) {
  ProgramRun result;
  std::string exe = std::string(VOSKARI_BIN_DIR) + "/filemenu";
  fs::path key_file = home / "keys.bin";
  std::ofstream(key_file, std::ios::binary) << keys;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VOSKARI_", 0) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("HOME=" + home.string());
  env_strings.push_back("XDG_DATA_HOME=" + home.string());
  env_strings.push_back("VOSKARI_PRINTER=" + (home / "printer.txt").string());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {exe.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, key_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  pid_t pid = 0;
  auto start = Clock::now();
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) ==
      0) {
    struct rusage usage {};
    wait4(pid, &result.status, 0, &usage);
    result.peak_kb = usage.ru_maxrss;
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// Keys for Copy from C:\SRC\name to C:\DST\ with every other default.
std::string copy_keys(const std::string& name) {
  return "c\r\\SRC\r" + name + "\r\r\\DST\r\r\r" + " \x1b";
}

void bench_menu_copy(const fs::path& work) {
  fs::path home = work / "menucopy";
  fs::create_directories(home / "SRC");
  fs::create_directories(home / "DST");
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    std::ofstream(home / "SRC" / name) << "small file " << i << "\n";
  }
  double cp = seconds([&] {
    run({"cp", "-p", "-R", (home / "SRC").string(), (home / "CP").string()});
  });
  ProgramRun ours = run_filemenu(home, copy_keys(""));
  auto copied = std::distance(fs::directory_iterator(home / "DST"),
                              fs::directory_iterator());
  std::printf(
      "Copy of 10,000 files through filemenu: %.3f s (%ld copied), cp: %.3f "
      "s\n",
      ours.seconds, static_cast<long>(copied), cp);
  report("Copy of 10,000 small files against cp (time ratio)",
         ours.seconds / cp, "x", 2.0, true);
  report("filemenu peak memory during the 10,000-file Copy",
         static_cast<double>(ours.peak_kb) / 1024.0, "MB", 16.0, true);
  fs::remove_all(home);
}

void bench_menu_big_copy(const fs::path& work) {
  fs::path home = work / "menubig";
  fs::create_directories(home / "SRC");
  fs::create_directories(home / "DST");
  write_file(home / "SRC" / "big.dat", size_t{1} << 30, 'y');
  ProgramRun ours = run_filemenu(home, copy_keys("BIG.DAT"));
  bool whole = fs::exists(home / "DST" / "big.dat") &&
               fs::file_size(home / "DST" / "big.dat") == (size_t{1} << 30);
  std::printf("Copy of 1 GiB through filemenu: %.3f s%s\n", ours.seconds,
              whole ? "" : " (COPY INCOMPLETE)");
  report("filemenu peak memory during the 1 GiB copy",
         static_cast<double>(ours.peak_kb) / 1024.0, "MB", 16.0, true);
  fs::remove_all(home);
}

void bench_view(const fs::path& work) {
  fs::path home = work / "view";
  fs::create_directories(home);
  size_t lines = 0;
  {
    std::ofstream out(home / "big.txt", std::ios::binary);
    std::string line(62, 'v');
    line += "\r\n";
    for (size_t written = 0; written < 100u * 1000 * 1000;
         written += line.size(), ++lines)
      out << line;
  }
  // Drive, directory and name, Enter at the bar, then one key a page.
  std::string keys =
      "v\r\rBIG.TXT\r\r" + std::string(lines / 23 + 2, ' ') + "\x1b";
  double cat = seconds([&] { run({"cat", (home / "big.txt").string()}); });
  ProgramRun ours = run_filemenu(home, keys);
  std::printf(
      "View of 100 MB to its end (%zu lines, %zu pages): %.3f s, cat: %.3f s\n",
      lines, lines / 23 + 1, ours.seconds, cat);
  report("View paging through 100 MB to its end", ours.seconds, "s", 30.0,
         true);
  fs::remove_all(home);
}

void bench_startup(const fs::path& work) {
  std::string exe = std::string(VOSKARI_BIN_DIR) + "/filemenu";
  if (access(exe.c_str(), X_OK) != 0) return;
  fs::create_directories(work / "home");
  std::vector<double> times;
  for (int i = 0; i < 31; ++i) {
    times.push_back(seconds([&] {
      run({exe}, {"VOSKARI_KEYS=", "HOME=" + (work / "home").string(),
                  "XDG_DATA_HOME=" + work.string()});
    }));
  }
  std::sort(times.begin(), times.end());
  report("filemenu start to first key wait (headless, median)",
         times[times.size() / 2] * 1000.0, "ms", 10.0, true);
}

void bench_copy(const fs::path& work) {
  fs::path root = work / "copy";
  fs::create_directories(root);
  write_file(root / "big.dat", size_t{1} << 30, 'x');
  Bench b(root.string(), work.string());
  // Each copy starts with no dirty pages left by the one before, so that
  // neither pays for the other's write-back; the best of three counts.
  double cp = 1e9;
  double dd = 1e9;
  double ours = 1e9;
  bool same = true;
  for (int i = 0; i < 3; ++i) {
    sync();
    cp = std::min(
        cp, seconds([&] {
          run({"cp", (root / "big.dat").string(), (root / "cp.dat").string()});
        }));
    fs::remove(root / "cp.dat");
    sync();
    // A copy through user space with DOS's largest buffer, for reference:
    // cp may copy inside the kernel, which bytes bound for an arena cannot.
    dd = std::min(
        dd, seconds([&] {
          run({"dd", "if=" + (root / "big.dat").string(),
               "of=" + (root / "dd.dat").string(), "bs=65520", "status=none"});
        }));
    fs::remove(root / "dd.dat");
    sync();
    ours = std::min(ours, seconds([&] {
                      b.rt->files.copy_file(0, "C:\\BIG.DAT", "C:\\OURS.DAT");
                    }));
    same = same &&
           fs::file_size(root / "ours.dat") == fs::file_size(root / "big.dat");
    fs::remove(root / "ours.dat");
  }
  fs::remove(root / "big.dat");
  std::printf("copy_file 1 GiB: %.3f s, cp: %.3f s, dd bs=65520: %.3f s%s\n",
              ours, cp, dd, same ? "" : " (COPY INCOMPLETE)");
  report("copy_file of 1 GiB against cp (time ratio)", ours / cp, "x", 1.1,
         true);
  std::printf("%-58s %10.3f x\n",
              "  the same against dd with DOS's 65,520-byte buffer", ours / dd);
}

double enumerate_copy(const fs::path& work, int n) {
  fs::path root = work / ("enum" + std::to_string(n));
  fs::create_directories(root / "src");
  fs::create_directories(root / "dst");
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    std::ofstream(root / "src" / name) << "small file " << i << "\n";
  }
  Bench b(root.string(), work.string());
  auto& files = b.rt->files;
  double t = seconds([&] {
    for (bool found = files.find_first("C:\\SRC\\*.*"); found;
         found = files.find_next()) {
      std::string source = files.found_path();
      files.save_search();
      std::string target =
          files.merge_target_name("C:\\DST\\*.*", source.c_str());
      files.copy_file(1, source.c_str(), target.c_str());
      files.restore_search();
    }
  });
  auto copied = std::distance(fs::directory_iterator(root / "dst"),
                              fs::directory_iterator());
  if (copied != n)
    std::printf("enumeration copied %ld of %d files\n",
                static_cast<long>(copied), n);
  fs::remove_all(root);
  return t;
}

void bench_enumeration(const fs::path& work) {
  double small = enumerate_copy(work, 1000);
  double large = enumerate_copy(work, 10000);
  std::printf("find, merge and copy: 1,000 files %.3f s, 10,000 files %.3f s\n",
              small, large);
  report("10x the files costs (time ratio, 1,000 -> 10,000)", large / small,
         "x", 12.0, true);
}

void bench_line_reader(const fs::path& work) {
  fs::path root = work / "lines";
  fs::create_directories(root);
  {
    std::ofstream out(root / "text.txt", std::ios::binary);
    std::string line(62, 'a');
    line += "\r\n";
    for (size_t written = 0; written < 100u * 1000 * 1000;
         written += line.size())
      out << line;
  }
  double wc = 1e9;
  for (int i = 0; i < 3; ++i)
    wc = std::min(wc, seconds([&] {
                    run({"wc", "-l", (root / "text.txt").string()});
                  }));
  Bench b(root.string(), work.string());
  scriptrt::TextSlot line;
  long lines = 0;
  double ours = 1e9;
  for (int i = 0; i < 3; ++i) {  // the best of three, as for wc
    lines = 0;
    ours = std::min(ours, seconds([&] {
                      b.rt->files.read_line("C:\\TEXT.TXT", line);
                      for (;;) {
                        ++lines;
                        b.rt->files.read_line("", line);
                        b.rt->files.status_from_eof();
                        if (b.rt->status.value != 0) break;
                      }
                    }));
  }
  fs::remove_all(root);
  std::printf("read_line of 100 MB: %.3f s (%ld lines), wc -l: %.3f s\n", ours,
              lines, wc);
  report("read_line through 100 MB against wc -l (time ratio)", ours / wc, "x",
         5.0, true);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work =
      fs::temp_directory_path() / ("voskari-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "startup") bench_startup(work);
  if (only.empty() || only == "enumeration") bench_enumeration(work);
  if (only.empty() || only == "lines") bench_line_reader(work);
  if (only.empty() || only == "copy") bench_copy(work);
  if (only.empty() || only == "menucopy") bench_menu_copy(work);
  if (only.empty() || only == "menubig") bench_menu_big_copy(work);
  if (only.empty() || only == "view") bench_view(work);
  fs::remove_all(work);
  return 0;
}

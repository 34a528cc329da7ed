/*
 * Runs programs on temporary folders that serve as their drives and collects what they leave
 * behind. The Session constructor ties the folders to environment variables; run and run_piped
 * both go through start, which builds the environment, waits for the program and then reads its
 * output and dump files from data_. parse_dumps rebuilds the screens from the dump, turning glyphs
 * back into code page 437 bytes so that tests can compare single cells.
 */
#include "tests/support/session.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "tests/spawn/spawn.h"

namespace testing_support {
namespace fs = std::filesystem;

// Walks from the path up to the root and wants the search right for others on each folder; for
// /tmp/x these are /tmp/x, /tmp and /. A path that cannot be looked at counts as closed.
bool others_can_pass(const std::string& path) {
  fs::path at = fs::absolute(path);
  for (;;) {
    struct stat st {};
    if (stat(at.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    // The root is its own parent, so without this test the walk would not end.
    if (at == at.root_path()) return true;
    at = at.parent_path();
  }
}

namespace {

// Root's tests run some programs as another user, who must reach their
// folders: a temporary folder closed to others ($TMPDIR of 0700) gives
// way to /tmp.
fs::path temp_base() {
  fs::path base = fs::temp_directory_path();
  if (geteuid() == 0 && !others_can_pass(base.string()) &&
      others_can_pass("/tmp"))
    base = "/tmp";
  return base;
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (temp_base() / "voskari-XXXXXX").string();
  // mkdtemp replaces the six X in the string itself, which afterwards holds the real path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors are gathered here and dropped, because a destructor must not throw.
  std::error_code ec;
  // Tests may leave read-only folders behind; give rights back first.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a folder only on the next increment, so rights given now come in time.
    // Links are passed over, as the change would reach their target, perhaps outside this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative,
                           const std::string& bytes) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(fs::path(path_) / relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& relative) const {
  std::error_code ec;
  // The link itself is looked at, not its target, so a dangling link counts as there.
  return fs::exists(fs::symlink_status(fs::path(path_) / relative, ec));
}

std::string TempDir::mkdir(const std::string& relative) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p);
  return p.string();
}

// Rows and columns count from 1: text(3, 26, 5) reads five characters of rows[2] from index 25. A
// start off the screen gives an empty string, and a length past the row's end is cut.
std::string Screen::text(int r, int c, std::size_t len) const {
  if (r < 1 || r > 25) return {};
  const std::string& line = rows[r - 1];
  if (c < 1 || c > static_cast<int>(line.size())) return {};
  return line.substr(static_cast<std::size_t>(c - 1), len);
}

bool Screen::contains(const std::string& t) const {
  for (const auto& r : rows)
    if (r.find(t) != std::string::npos) return true;
  return false;
}

std::string Screen::picture() const {
  std::string out;
  for (int r = 0; r < 25; ++r) {
    char label[8];
    snprintf(label, sizeof label, "%2d|", r + 1);
    out += label;
    for (char ch : rows[r]) {
      auto b = static_cast<uint8_t>(ch);
      out += (b >= 32 && b < 127) ? std::string(1, ch)
                                  : std::string(console::glyph_utf8(b));
    }
    out += "|\n";
  }
  return out;
}

namespace {

// UTF-8 glyph back to its code page 437 byte.
// Which byte shows a code point; the dumps are read often, so a table.
uint8_t byte_showing(char32_t code_point) {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    std::unordered_map<char32_t, uint8_t> t;
    // Counting down lets the lowest byte win where several show the same glyph. Byte 0 is left
    // out, and the space is set last so that it comes back as 32.
    for (int b = 255; b >= 1; --b)
      t[console::glyph_code_point(static_cast<uint8_t>(b))] =
          static_cast<uint8_t>(b);
    t[U' '] = ' ';
    return t;
  }();
  auto it = table.find(code_point);
  return it == table.end() ? '?' : it->second;
}

std::string decode_row(const std::string& utf8) {
  std::string out;
  out.reserve(80);
  console::Utf8Gatherer gatherer;
  // A byte is added only when the gatherer reports a code point, so a glyph of several UTF-8 bytes
  // fills one cell.
  for (char ch : utf8)
    if (gatherer.take(static_cast<uint8_t>(ch)))
      out += static_cast<char>(byte_showing(gatherer.code_point()));
  // Short rows are padded and long ones cut, so each decoded row has 80 cells.
  out.resize(80, ' ');
  return out;
}

}  // namespace

// Falls back to the last screen when none was a wait; there must be at least one screen.
const Screen& RunResult::last_wait() const {
  for (auto it = screens.rbegin(); it != screens.rend(); ++it)
    if (it->reason == "wait") return *it;
  return screens.back();
}

// The pointer leads into screens, so it holds only while this result lives and its screens stay
// unchanged.
const Screen* RunResult::first_with(const std::string& text) const {
  for (const Screen& screen : screens)
    if (screen.contains(text)) return &screen;
  return nullptr;
}

std::vector<Screen> parse_dumps(const std::string& dump_text) {
  std::vector<Screen> screens;
  std::istringstream in(dump_text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("=== screen ", 0) != 0) continue;
    Screen s;
    char reason[16] = {};
    // The limit of 15 characters leaves room in reason for the closing null.
    sscanf(line.c_str(), "=== screen %d %15s cursor %d,%d beeps %u", &s.index,
           reason, &s.row, &s.col, &s.beeps);
    s.reason = reason;
    // The count is tested before getline, so the line after the 25th row is left for the next
    // read. A dump that breaks off just ends the loops early.
    for (int r = 0; r < 25 && std::getline(in, line); ++r)
      s.rows[r] = decode_row(line);
    std::getline(in, line);  // "--- attributes"
    // Each cell takes two hex digits: column 5 is read from characters 10 and 11, and "1B" gives
    // 27. A short line leaves its remaining cells as they were.
    for (int r = 0; r < 25 && std::getline(in, line); ++r)
      for (int c = 0; c < 80 && 2 * c + 1 < static_cast<int>(line.size()); ++c)
        s.attrs[r][c] =
            static_cast<uint8_t>(std::stoi(line.substr(2 * c, 2), nullptr, 16));
    screens.push_back(s);
  }
  return screens;
}

Session::Session() {
  env_["HOME"] = c_.path();
  env_["XDG_DATA_HOME"] = data_.path();
  env_["VOSKARI_DRIVE_A"] = a_.path();
  env_["VOSKARI_DRIVE_B"] = b_.path();
  env_["VOSKARI_PRINTER"] = data_.path() + "/printer.txt";
  start_ = c_.path();
}

TempDir& Session::drive(char letter) {
  switch (letter) {
    case 'A':
    case 'a':
      return a_;
    case 'B':
    case 'b':
      return b_;
    case 'C':
    case 'c':
      return c_;
    default:
      return data_;  // the data folder, where the printer file lands
  }
}

RunResult Session::run(const std::string& program, const std::string& keys,
                       const std::vector<std::string>& args) {
  // The pointer is not null even for an empty string, so a run without keys still gets
  // VOSKARI_KEYS and a screen dump.
  return start(program, args, &keys, "/dev/null");
}

RunResult Session::run_piped(const std::string& program,
                             const std::string& input,
                             const std::vector<std::string>& args) {
  return start(program, args, nullptr, data_.write("input.txt", input));
}

RunResult Session::start(const std::string& program,
                         const std::vector<std::string>& args,
                         const std::string* keys, const std::string& input) {
  std::string exe = std::string(VOSKARI_BIN_DIR) + "/" + program;
  // The second folder is not checked; a program in neither shows up below as one that did not
  // start.
  if (access(exe.c_str(), X_OK) != 0)
    exe = std::string(VOSKARI_TOOLS_DIR) + "/" + program;
  std::string dump = data_.path() + "/screens.txt";
  std::string out = data_.path() + "/output.txt";
  // Without this, a program that writes no dump would seem to have shown the screens of the run
  // before.
  unlink(dump.c_str());

  std::map<std::string, std::string> env;
  for (const std::string& kv : spawning::our_environment()) {
    auto eq = kv.find('=');
    // The drive and key settings of the outer process are dropped, so that a test sees only those
    // of its own session.
    if (eq == std::string::npos || kv.rfind("VOSKARI_", 0) == 0) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Later values replace earlier ones: first the inherited variables, then the session's, then
  // this run's keys and dump file. The map keeps each name once.
  for (const auto& [k, v] : env_) env[k] = v;
  if (keys != nullptr) {
    env["VOSKARI_KEYS"] = *keys;
    env["VOSKARI_SCREEN_DUMP"] = dump;
  }

  spawning::Spawn spawn;
  for (const auto& [k, v] : env) spawn.env.push_back(k + "=" + v);
  spawn.args = {exe};
  spawn.args.insert(spawn.args.end(), args.begin(), args.end());
  spawn.in = input;
  spawn.out = out;
  spawn.errors_to_out = true;
  spawn.dir = start_;
  RunResult result;
  const std::optional<int> status = spawning::spawn_and_wait(spawn);
  if (!status) {
    result.output = "cannot start " + exe;
    return result;
  }
  if (WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
  // An exit and a signal exclude each other, so at most one of the two fields is set from the
  // status.
  if (WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  if (keys != nullptr) result.screens = parse_dumps(data_.read("screens.txt"));
  result.output = data_.read("output.txt");
  return result;
}

}  // namespace testing_support

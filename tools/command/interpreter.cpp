#include "tools/command/interpreter.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/listing.h"
#include "tools/command/output.h"

namespace command {
namespace {

constexpr uint32_t kMaxBatchBytes = 65536;

using dos::ascii_upper;

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view trim_leading(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trim_leading(text);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The extension of a path's last component, without its dot; nullopt when
// the name has none.
std::optional<std::string_view> extension_of(std::string_view path) {
  const size_t component = path.find_last_of("\\/:");
  const std::string_view name =
      component == std::string_view::npos ? path : path.substr(component + 1);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_batch_name(std::string_view path) {
  const std::optional<std::string_view> extension = extension_of(path);
  return extension && ascii_upper(*extension) == "BAT";
}

// The whole of a batch file through DOS, or nothing when it cannot be read.
std::optional<std::string> read_file(dos::Dos& dos, const std::string& path) {
  const dos::Result<uint16_t> handle = dos.open(path.c_str(), 0);
  if (!handle) return std::nullopt;
  std::string bytes;
  uint8_t buffer[4096];
  for (;;) {
    const dos::Result<uint16_t> got =
        dos.read(handle.value, buffer, sizeof buffer);
    if (!got || got.value == 0 || bytes.size() >= kMaxBatchBytes) break;
    bytes.append(reinterpret_cast<const char*>(buffer), got.value);
  }
  dos.close(handle.value);
  return bytes;
}

// Lines split at line feeds, carriage returns dropped, ended at the DOS
// end-of-text mark.
std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const char ch : bytes) {
    if (ch == dos::ctl::kCtrlZ) break;
    if (ch == '\r') continue;
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

int Interpreter::run(std::string_view line) {
  int code = execute(line);
  while (!next_batch_.empty()) {
    const std::string path = next_batch_;
    next_batch_.clear();
    code = run_batch(path);
  }
  return code;
}

int Interpreter::execute(std::string_view line) {
  line = trim_leading(line);
  if (!line.empty() && line.front() == '@') line = trim_leading(line.substr(1));
  if (line.empty()) return 0;
  if (line.size() > kMaxLine) {
    out_.line("Line too long");
    return 1;
  }
  const size_t end = line.find_first_of(" \t/");
  const std::string name(line.substr(0, end));
  const std::string_view arguments =
      end == std::string_view::npos ? std::string_view{} : line.substr(end);
  const std::string word = ascii_upper(name);
  if (word == "DIR") return list_directory(rt_.machine.dos(), out_, arguments);
  if (word == "ECHO") return echo(arguments);
  if (word == "ECHO.") {
    out_.line();
    return 0;
  }
  if (word == "REM" || word.front() == ':') return 0;
  if (word == "PAUSE") {
    out_.pause();
    return 0;
  }
  return run_external(name, arguments);
}

int Interpreter::echo(std::string_view arguments) {
  // The one delimiter after ECHO is not part of the text.
  const std::string_view text =
      arguments.empty() ? arguments : arguments.substr(1);
  const std::string word = ascii_upper(trim(text));
  if (word.empty()) {
    out_.line(echo_on_ ? "ECHO is on" : "ECHO is off");
  } else if (word == "OFF") {
    echo_on_ = false;
  } else if (word == "ON") {
    echo_on_ = true;
  } else {
    out_.line(text);
  }
  return 0;
}

int Interpreter::run_external(const std::string& name,
                              std::string_view arguments) {
  if (name.find_first_of("*?") == std::string::npos) {
    scriptrt::CommandTail tail;
    scriptrt::copy_text(std::string(arguments).c_str(), tail.text);
    if (rt_.process.run_found_program(name.c_str(), tail))
      return rt_.status.value & 0xFF;
    // Programs first in every directory; then a batch file of the name.
    const std::string batch = extension_of(name) ? name : name + ".BAT";
    const char* found = is_batch_name(batch)
                            ? rt_.process.locate_on_path(batch.c_str())
                            : nullptr;
    if (found != nullptr) {
      next_batch_ = found;
      return 0;
    }
  }
  out_.line(kBadCommand);
  return 1;
}

int Interpreter::run_batch(const std::string& path) {
  const std::optional<std::string> bytes = read_file(rt_.machine.dos(), path);
  if (!bytes) {
    out_.line("Batch file missing");
    return 1;
  }
  echo_on_ = true;
  int code = 0;
  int others = 0;  // commands run before a hand-over
  for (const std::string& line : split_lines(*bytes)) {
    const std::string_view command = trim_leading(line);
    if (command.empty()) continue;
    // A batch job always gives Ctrl-C a way in, even when it prints nothing.
    if (rt_.machine.dos().break_typed() && terminate_batch()) {
      next_batch_.clear();
      return code;
    }
    if (echo_on_ && command.front() != '@') out_.line(prompt() + line);
    code = execute(command);
    if (!next_batch_.empty()) break;
    ++others;
  }
  // Starting itself before anything else, it would start itself for ever.
  if (next_batch_ == path && others == 0) {
    next_batch_.clear();
    out_.line(kOnlyRestarts);
    return 1;
  }
  return code;
}

bool Interpreter::terminate_batch() {
  dos::Dos& dos = rt_.machine.dos();
  out_.line("^C");
  out_.text("Terminate batch job (Y/N)? ");
  for (;;) {
    const char key = ascii_upper(static_cast<char>(dos.char_in_no_echo()));
    if (key == 'Y' || key == 'N') {
      out_.line(std::string(1, key));
      return key == 'Y';
    }
  }
}

std::string Interpreter::prompt() const {
  dos::Dos& dos = rt_.machine.dos();
  char directory[64] = {};
  dos.current_directory(0, directory);
  return std::string(1, static_cast<char>('A' + dos.current_drive())) + ":\\" +
         directory + ">";
}

}  // namespace command

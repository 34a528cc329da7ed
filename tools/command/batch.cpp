// Batch files: their lines in turn, parameters and variables put in,
// labels, SHIFT, and the Ctrl-C question between two lines.
#include <cstdint>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/interpreter.h"
#include "tools/command/output.h"

namespace command {
namespace {

constexpr uint32_t kMaxBatchBytes = 65536;
// A label is told apart by its first eight characters, as DOS does.
constexpr size_t kLabelLength = 8;

using dos::ascii_upper;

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
  // Only read: closing it can lose nothing.
  static_cast<void>(dos.close(handle.value));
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

// Parameters are split at blanks, commas, semicolons and equals signs.
std::vector<std::string> parameters_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : text) {
    if (std::string_view(" \t,;=").find(ch) == std::string_view::npos) {
      word += ch;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The label a line names, without its colon, in capitals and cut to its
// significant length.
std::string label_of(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == ':'))
    text.remove_prefix(1);
  const size_t end = text.find_first_of(" \t");
  return ascii_upper(text.substr(0, end).substr(0, kLabelLength));
}

bool is_label_line(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == ':';
}

}  // namespace

bool Interpreter::start_batch(const std::string& path,
                              std::string_view arguments, bool called) {
  const std::optional<std::string> bytes = read_file(rt_.machine.dos(), path);
  if (!bytes) {
    out_.line("Batch file missing");
    return false;
  }
  Batch batch{path, split_lines(*bytes), 0, parameters_of(arguments), 0};
  if (batches_.empty()) echo_on_ = true;
  if (called || batches_.empty()) {
    batches_.push_back(std::move(batch));
    return true;
  }
  // Starting itself before anything else, it would start itself for ever.
  if (batches_.back().path == path && batches_.back().commands_run == 0) {
    batches_.pop_back();
    out_.line(kOnlyRestarts);
    return false;
  }
  batches_.back() = std::move(batch);  // the new file takes over
  return true;
}

void Interpreter::run_batches() {
  if (batches_.empty()) return;
  // A Ctrl-C as the job works waits for the next line's question.
  console::Console& console = rt_.machine.console();
  console.hold_breaks(true);
  while (!batches_.empty() && !exit_) {
    if (!run_batch_line() && !batches_.empty()) batches_.pop_back();
  }
  console.hold_breaks(false);
}

bool Interpreter::run_batch_line() {
  Batch& batch = batches_.back();
  if (batch.next >= batch.lines.size()) return false;
  const std::string line = expanded(batch.lines[batch.next++], batch);
  const std::string_view command = std::string_view(line).substr(
      std::min(line.size(), line.find_first_not_of(" \t")));
  if (command.empty() || command.front() == ':') return true;
  // A batch job always gives Ctrl-C a way in, even when it prints nothing.
  if (rt_.machine.dos().break_typed() && terminate_batch()) {
    batches_.clear();
    return false;
  }
  if (echo_on_ && command.front() != '@') out_.line(prompt() + line);
  const size_t depth = batches_.size();
  execute(command);
  if (batches_.size() == depth) ++batches_.back().commands_run;
  return true;
}

std::string Interpreter::expanded(std::string_view line,
                                  const Batch& batch) const {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%' || i + 1 == line.size()) {
      out += line[i];
      continue;
    }
    const char next = line[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      const size_t index = static_cast<size_t>(next - '0');
      if (index < batch.parameters.size()) out += batch.parameters[index];
      ++i;
    } else if (const size_t close = line.find('%', i + 1);
               close != std::string_view::npos) {
      out += environment_.get(line.substr(i + 1, close - i - 1)).value_or("");
      i = close;
    } else {
      out += line[i];
    }
  }
  return out;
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

int Interpreter::shift(std::string_view /*arguments*/) {
  if (!batches_.empty() && !batches_.back().parameters.empty())
    batches_.back().parameters.erase(batches_.back().parameters.begin());
  return 0;
}

int Interpreter::go_to(std::string_view arguments) {
  if (batches_.empty()) return 0;  // at the prompt GOTO does nothing
  Batch& batch = batches_.back();
  const std::string label = label_of(arguments);
  for (size_t i = 0; i < batch.lines.size(); ++i) {
    if (is_label_line(batch.lines[i]) && label_of(batch.lines[i]) == label &&
        !label.empty()) {
      batch.next = i + 1;
      return 0;
    }
  }
  out_.line(kLabelNotFound);
  batch.next = batch.lines.size();  // the batch file ends here
  return 1;
}

}  // namespace command

#include "tools/command/file_commands.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/environment.h"
#include "tools/command/output.h"

namespace command {
namespace {

using dos::ascii_upper;
using dos::same_ignoring_case;

constexpr uint16_t kChunk = 4096;
constexpr std::string_view kCreationError = "File creation error";
// A copy that failed for want of neither room nor a target: the source
// could not be read, or the disk would not take it.
constexpr std::string_view kCopyFailed = "File cannot be copied";
constexpr std::string_view kContentLost =
    "Content of destination lost before copy";

// One name of a COPY line and the mode a switch gave it: /A text (up to
// the end-of-text mark), /B bytes; none given, the command's default.
struct Operand {
  std::string pattern;
  std::optional<bool> ascii;
};

struct CopyPlan {
  std::vector<std::vector<Operand>> operands;  // sources joined by '+'
  bool ask = true;                             // the overwrite question
  std::string error;
};

bool has_wildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string too_many(const std::string& word) {
  return "Too many parameters - " + word;
}

std::string copied_line(unsigned count) {
  char text[48];
  std::snprintf(text, sizeof text, "%9u file(s) copied", count);
  return text;
}

// The question's default: asked at the prompt, not in a batch file;
// COPYCMD may say otherwise, a switch of the line has the last word.
bool asks_by_default(Context& context) {
  const std::optional<std::string> preset = context.environment.get("COPYCMD");
  if (preset) {
    const Words words = words_of(*preset);
    for (const std::string& word : words.switches) {
      if (same_ignoring_case(word, "/Y")) return false;
      if (same_ignoring_case(word, "/-Y")) return true;
    }
  }
  return !context.in_batch;
}

// A COPY switch: the mode of the name before it and those after, or the
// overwrite question; false for one COPY does not know.
bool take_copy_switch(CopyPlan& plan, const std::string& word,
                      std::optional<bool>& mode, Operand* last) {
  const std::string option = ascii_upper(std::string_view(word).substr(1));
  if (option == "A" || option == "B") {
    mode = option == "A";
    if (last != nullptr) last->ascii = mode;
  } else if (option == "Y" || option == "-Y") {
    plan.ask = option == "-Y";
  } else if (option != "V") {
    return false;
  }
  return true;
}

// The names, '+' and switches of a COPY line, in the order typed.
std::vector<std::string> copy_tokens(std::string_view arguments) {
  std::vector<std::string> tokens;
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) tokens.push_back(word);
    word.clear();
  };
  for (const char ch : arguments) {
    if (ch == ' ' || ch == '\t' || ch == ',' || ch == ';') {
      end_word();
    } else if (ch == '+') {
      end_word();
      tokens.emplace_back("+");
    } else {
      if (ch == '/') end_word();
      word += ch;
    }
  }
  end_word();
  return tokens;
}

CopyPlan plan_copy(Context& context, std::string_view arguments) {
  CopyPlan plan;
  plan.ask = asks_by_default(context);
  std::optional<bool> mode;
  bool joins = false;
  Operand* last = nullptr;
  for (const std::string& token : copy_tokens(arguments)) {
    if (token == "+") {
      joins = true;
      last = nullptr;
    } else if (token.front() == '/') {
      if (!take_copy_switch(plan, token, mode, last) && plan.error.empty())
        plan.error = "Invalid switch - " + token;
    } else {
      if (!joins || plan.operands.empty()) plan.operands.emplace_back();
      plan.operands.back().push_back({ascii_upper(token), mode});
      last = &plan.operands.back().back();
      joins = false;
    }
  }
  if (plan.error.empty() && plan.operands.empty())
    plan.error = kParameterMissing;
  if (plan.error.empty() && plan.operands.size() > 2)
    plan.error = too_many(plan.operands[2].front().pattern);
  if (plan.error.empty() && plan.operands.size() == 2 &&
      plan.operands[1].size() > 1)
    plan.error = too_many(plan.operands[1][1].pattern);
  return plan;
}

bool is_file(Context& context, const std::string& path) {
  const dos::Result<uint8_t> attributes =
      context.rt.machine.dos().attributes(path.c_str());
  return attributes && (attributes.value & dos::attr::kDirectory) == 0;
}

// Why a target could not be made: its directory is missing, or the
// directory has no room for it.
std::string_view creation_problem(Context& context, const std::string& target) {
  std::string directory = directory_part(target);
  if (directory.size() > 1 && directory.back() == '\\' &&
      directory[directory.size() - 2] != ':')
    directory.pop_back();
  if (!directory.empty() && !is_directory(context.rt, directory))
    return kInvalidDirectory;
  return kCreationError;
}

// Whether the user lets the target be replaced; "All" stops the asking.
bool may_overwrite(Context& context, bool& ask, const std::string& target) {
  if (!ask || !is_file(context, target)) return true;
  const char answer =
      context.out.ask("Overwrite " + target + " (Yes/No/All)?", "YNA");
  if (answer == 'A') ask = false;
  return answer != 'N';
}

// Whether the source fits in the free space of the target's drive; a copy
// that failed where it fits failed for another reason.
bool fits(Context& context, const std::string& source,
          const std::string& target) {
  dos::Dos& dos = context.rt.machine.dos();
  const dos::Result<uint16_t> file = dos.open(source.c_str(), 0);
  if (!file) return true;
  const dos::Result<uint32_t> size = dos.seek(file.value, 0, 2);
  // Only read: closing it can lose nothing.
  static_cast<void>(dos.close(file.value));
  const bool lettered = target.size() >= 2 && target[1] == ':';
  const auto drive =
      static_cast<uint8_t>(lettered ? ascii_upper(target[0]) - 'A' + 1 : 0);
  const dos::FreeSpace space = dos.free_space(drive);
  if (space.sectors_per_cluster == 0xFFFF) return true;
  const uint64_t free_bytes = uint64_t{space.available_clusters} *
                              space.sectors_per_cluster *
                              space.bytes_per_sector;
  return !size || size.value <= free_bytes;
}

// The message for a copy that did not complete; empty when it did.
std::string copy_problem(Context& context, scriptrt::CopyOutcome outcome,
                         const std::string& source, const std::string& target) {
  switch (outcome) {
    case scriptrt::CopyOutcome::Copied:
    case scriptrt::CopyOutcome::Skipped:
      return {};
    case scriptrt::CopyOutcome::SameFile:
      return std::string(kNotOntoItself);
    case scriptrt::CopyOutcome::NotStarted:
      return std::string(creation_problem(context, target));
    case scriptrt::CopyOutcome::Failed:
      break;
  }
  if (!fits(context, source, target)) return std::string(kDiskFull);
  return std::string(kCopyFailed) + " - " + source;
}

// Each file the one source finds to its own target, a name merged from
// the target pattern (a folder's own name, a merge pattern or a name).
int copy_each(Context& context, const Operand& source,
              const std::string& target, bool ask) {
  scriptrt::Files& files = context.rt.files;
  const std::vector<std::string> matches =
      files.all_matches(source.pattern.c_str());
  static_cast<void>(files.take_too_long());
  if (matches.empty()) {
    context.out.line(std::string(kFileNotFound) + " - " + source.pattern);
    context.out.line(copied_line(0));
    return 1;
  }
  const bool named = matches.size() > 1 || matches[0] != source.pattern;
  unsigned copied = 0;
  std::string problem;
  for (const std::string& found : matches) {
    const std::string to =
        files.merge_target_name(target.c_str(), found.c_str());
    if (named) context.out.line(found);
    if (same_ignoring_case(found, to)) {
      problem = std::string(kNotOntoItself);
      break;
    }
    if (!may_overwrite(context, ask, to)) continue;
    const scriptrt::WorkStep step(context.rt.machine);
    problem = copy_problem(
        context,
        files.copy_file(scriptrt::kCopyAlways, found.c_str(), to.c_str()),
        found, to);
    if (!problem.empty()) break;
    ++copied;
  }
  if (!problem.empty()) context.out.line(problem);
  context.out.line(copied_line(copied));
  return problem.empty() ? 0 : 1;
}

// How adding a file to a joined one ended.
enum class Added : uint8_t { Done, Unread, DiskFull };

// A file's bytes appended at the handle's position; in text mode up to
// its end-of-text mark.
Added append_file(dos::Dos& dos, const std::string& path, uint16_t to,
                  bool ascii) {
  const dos::Result<uint16_t> from = dos.open(path.c_str(), 0);
  if (!from) return Added::Unread;
  uint8_t buffer[kChunk];
  Added added = Added::Done;
  for (bool more = true; more && added == Added::Done;) {
    const dos::Result<uint16_t> got = dos.read(from.value, buffer, kChunk);
    if (!got) added = Added::Unread;
    uint16_t count = got ? got.value : 0;
    more = count > 0;
    for (uint16_t i = 0; ascii && i < count; ++i) {
      if (buffer[i] != dos::ctl::kCtrlZ) continue;
      count = i;
      more = false;
    }
    const dos::Result<uint16_t> put = dos.write(to, buffer, count);
    if (count > 0 && (!put || put.value < count)) added = Added::DiskFull;
  }
  // Only read: closing it can lose nothing.
  static_cast<void>(dos.close(from.value));
  return added;
}

struct Piece {
  std::string path;
  bool ascii = true;
};

// The files of every joined source, in the order named: text by default.
std::vector<Piece> joined_pieces(Context& context,
                                 const std::vector<Operand>& sources) {
  std::vector<Piece> pieces;
  for (const Operand& source : sources)
    for (const std::string& found :
         context.rt.files.all_matches(source.pattern.c_str()))
      pieces.push_back({found, source.ascii.value_or(true)});
  static_cast<void>(context.rt.files.take_too_long());
  return pieces;
}

// The joined file opened: the first source itself when it is the target
// (the rest is added at its end), else the target made afresh.
std::optional<uint16_t> open_joined(Context& context, const std::string& target,
                                    bool appending) {
  dos::Dos& dos = context.rt.machine.dos();
  if (appending) {
    const dos::Result<uint16_t> handle = dos.open(target.c_str(), 2);
    if (!handle) return std::nullopt;
    static_cast<void>(dos.seek(handle.value, 0, 2));
    return handle.value;
  }
  const dos::Result<uint16_t> handle = dos.create(target.c_str(), 0);
  if (!handle) return std::nullopt;
  return handle.value;
}

// The pieces after the first written on; the message of a piece that
// could not be added, or empty.
std::string write_pieces(Context& context, const std::vector<Piece>& pieces,
                         const std::string& target, bool appending,
                         uint16_t to) {
  dos::Dos& dos = context.rt.machine.dos();
  for (size_t i = 0; i < pieces.size(); ++i) {
    context.out.line(pieces[i].path);
    if (i == 0 && appending) continue;
    if (same_ignoring_case(pieces[i].path, target)) {
      context.out.line(kContentLost);
      continue;
    }
    switch (append_file(dos, pieces[i].path, to, pieces[i].ascii)) {
      case Added::Done:
        break;
      case Added::Unread:
        return std::string(kCopyFailed) + " - " + pieces[i].path;
      case Added::DiskFull:
        return std::string(kDiskFull);
    }
  }
  return {};
}

// The joined file's end after what writing it found: the end mark of an
// ASCII join, then the close, where the host may tell of a write it could
// not make.
std::string end_joined(dos::Dos& dos, uint16_t to, bool ascii_end,
                       std::string problem, const std::string& target) {
  const uint8_t end_mark = dos::ctl::kCtrlZ;
  if (problem.empty() && ascii_end) {
    const dos::Result<uint16_t> put = dos.write(to, &end_mark, 1);
    if (!put || put.value != 1) problem = kDiskFull;
  }
  if (!dos.close(to) && problem.empty())
    problem = std::string(kCopyFailed) + " - " + target;
  return problem;
}

// The sources joined into one file, the target or else the first source.
int copy_joined(Context& context, const CopyPlan& plan) {
  const std::vector<Piece> pieces = joined_pieces(context, plan.operands[0]);
  if (pieces.empty()) {
    context.out.line(std::string(kFileNotFound) + " - " +
                     plan.operands[0].front().pattern);
    context.out.line(copied_line(0));
    return 1;
  }
  const Operand* given =
      plan.operands.size() == 2 ? &plan.operands[1][0] : nullptr;
  const std::string target =
      given == nullptr ? pieces[0].path
                       : context.rt.files.merge_target_name(
                             given->pattern.c_str(), pieces[0].path.c_str());
  const bool appending = same_ignoring_case(target, pieces[0].path);
  bool ask = plan.ask;
  if (!appending && !may_overwrite(context, ask, target)) {
    context.out.line(copied_line(0));
    return 0;
  }
  const std::optional<uint16_t> to = open_joined(context, target, appending);
  if (!to) {
    context.out.line(creation_problem(context, target));
    context.out.line(copied_line(0));
    return 1;
  }
  dos::Dos& dos = context.rt.machine.dos();
  const scriptrt::WorkStep step(context.rt.machine);
  const bool ascii_end = given != nullptr
                             ? given->ascii.value_or(pieces[0].ascii)
                             : pieces[0].ascii;
  const std::string problem =
      end_joined(dos, *to, ascii_end,
                 write_pieces(context, pieces, target, appending, *to), target);
  const bool complete = problem.empty();
  // A joined file that is not whole must not pass for one.
  if (!complete && !appending) static_cast<void>(dos.remove(target.c_str()));
  if (!complete) context.out.line(problem);
  context.out.line(copied_line(complete ? 1 : 0));
  return complete ? 0 : 1;
}

// The files removed, each asked about first under /P.
int delete_files(Context& context, const std::vector<std::string>& matches,
                 bool each) {
  int level = 0;
  for (const std::string& found : matches) {
    if (each && context.out.ask(found + ",    Delete (Y/N)?", "YN") == 'N')
      continue;
    const scriptrt::WorkStep step(context.rt.machine);
    if (!context.rt.machine.dos().remove(found.c_str())) {
      context.out.line("Access denied - " + found);
      level = 1;
    }
  }
  return level;
}

// A wildcard source to one plain file name is joined into it, as DOS
// always did; to a folder or a merge pattern each file is copied.
bool joins_into_one(Context& context, const CopyPlan& plan) {
  if (plan.operands[0].size() > 1) return true;
  if (plan.operands.size() < 2 || !has_wildcards(plan.operands[0][0].pattern))
    return false;
  const std::string& target = plan.operands[1][0].pattern;
  return !has_wildcards(target) && !is_directory(context.rt, target);
}

// The file's name checked: one name, no wildcards; empty when none fits.
std::string one_name(Context& context, std::string_view arguments) {
  const Words words = words_of(arguments);
  std::string problem = words.left_over();
  if (problem.empty() && words.names.empty()) problem = kParameterMissing;
  if (problem.empty() && words.names.size() > 1)
    problem = too_many(words.names[1]);
  if (problem.empty() && has_wildcards(words.names[0]))
    problem = "Invalid filename or file not found";
  if (!problem.empty()) {
    context.out.line(problem);
    return {};
  }
  return ascii_upper(words.names[0]);
}

}  // namespace

int copy_command(Context& context, std::string_view arguments) {
  const CopyPlan plan = plan_copy(context, arguments);
  if (!plan.error.empty()) {
    context.out.line(plan.error);
    return 1;
  }
  if (joins_into_one(context, plan)) return copy_joined(context, plan);
  // With no target the files come to the current directory.
  const std::string target =
      plan.operands.size() == 2 ? plan.operands[1][0].pattern : ".";
  return copy_each(context, plan.operands[0][0], target, plan.ask);
}

int delete_command(Context& context, std::string_view arguments) {
  Words words = words_of(arguments);
  const bool each = words.take("P");
  std::string problem = words.left_over();
  if (problem.empty() && words.names.empty()) problem = kParameterMissing;
  if (problem.empty() && words.names.size() > 1)
    problem = too_many(words.names[1]);
  if (!problem.empty()) {
    context.out.line(problem);
    return 1;
  }
  const std::string pattern = ascii_upper(words.names[0]);
  const bool every_file =
      names_every_file(pattern) ||
      (!has_wildcards(pattern) && is_directory(context.rt, pattern));
  if (every_file && !each && !context.out.ask_line_yes_no(kDeleteAll)) return 0;
  const std::vector<std::string> matches =
      context.rt.files.all_matches(pattern.c_str());
  static_cast<void>(context.rt.files.take_too_long());
  if (matches.empty()) {
    context.out.line(kFileNotFound);
    return 1;
  }
  return delete_files(context, matches, each);
}

int rename_command(Context& context, std::string_view arguments) {
  const Words words = words_of(arguments);
  std::string problem = words.left_over();
  if (problem.empty() && words.names.size() < 2) problem = kParameterMissing;
  if (problem.empty() && words.names.size() > 2)
    problem = too_many(words.names[2]);
  if (problem.empty() && !directory_part(words.names[1]).empty())
    problem = "Invalid parameter";
  if (!problem.empty()) {
    context.out.line(problem);
    return 1;
  }
  const std::string pattern = ascii_upper(words.names[0]);
  const std::string directory = directory_part(pattern);
  const std::string fresh = directory + ascii_upper(words.names[1]);
  int level = 1;  // nothing renamed yet
  for (const std::string& found :
       context.rt.files.all_matches(pattern.c_str())) {
    // Only files of the directory named; a folder's own files are not its.
    if (directory_part(found) != directory) continue;
    const std::string to =
        context.rt.files.merge_target_name(fresh.c_str(), found.c_str());
    if (!context.rt.machine.dos().rename(found.c_str(), to.c_str())) {
      level = 1;
      break;
    }
    level = 0;
  }
  static_cast<void>(context.rt.files.take_too_long());
  if (level != 0) context.out.line(kNotRenamed);
  return level;
}

int type_command(Context& context, std::string_view arguments) {
  const std::string name = one_name(context, arguments);
  if (name.empty()) return 1;
  dos::Dos& dos = context.rt.machine.dos();
  const dos::Result<uint16_t> handle = dos.open(name.c_str(), 0);
  if (!handle) {
    context.out.line(std::string(kFileNotFound) + " - " + name);
    return 1;
  }
  uint8_t buffer[kChunk];
  for (;;) {
    const dos::Result<uint16_t> got = dos.read(handle.value, buffer, kChunk);
    if (!got || got.value == 0) break;
    const std::string_view bytes(reinterpret_cast<const char*>(buffer),
                                 got.value);
    const size_t end = bytes.find(static_cast<char>(dos::ctl::kCtrlZ));
    context.out.text(bytes.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  // Only read: closing it can lose nothing.
  static_cast<void>(dos.close(handle.value));
  return 0;
}

}  // namespace command

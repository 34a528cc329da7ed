/*
 * Cuts the redirection signs out of a command line and points the standard handles at the named
 * files while a Redirection lives. split_redirections yields the names and the remaining text, and
 * the constructor passes the names to point, input first. For a handle it redirects, point keeps a
 * duplicate of the old one in saved_, from which the destructor restores it.
 */
#include "tools/command/redirection.h"

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "tools/command/words.h"

namespace command {
namespace {

enum : uint8_t { kRead, kCreate, kAppend };

// The name after a redirection sign, which the text moves past.
std::string name_after(std::string_view line, size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const size_t start = at;
  while (at < line.size() &&
         std::string_view(" \t<>").find(line[at]) == std::string_view::npos)
    ++at;
  return std::string(line.substr(start, at - start));
}

}  // namespace

Redirects split_redirections(std::string_view line) {
  Redirects redirects;
  for (size_t at = 0; at < line.size();) {
    const char ch = line[at];
    if (ch == '>') {
      // Set afresh at each sign, so in ">> a > b" the output is b and append is false again; a is
      // not opened.
      redirects.append = at + 1 < line.size() && line[at + 1] == '>';
      at += redirects.append ? 2 : 1;
      redirects.output = name_after(line, at);
    } else if (ch == '<') {
      ++at;
      redirects.input = name_after(line, at);
    } else {
      redirects.line += ch;
      ++at;
    }
  }
  return redirects;
}

Redirection::Redirection(dos::Dos& dos, const Redirects& redirects)
    : dos_(dos) {
  // Input comes first, so a missing input file ends the constructor before an output file is
  // created or emptied.
  if (!redirects.input.empty() &&
      !point(dos::handle::kStdin, redirects.input.c_str(), kRead)) {
    problem_ = kFileNotFound;
    return;
  }
  if (!redirects.output.empty() &&
      !point(dos::handle::kStdout, redirects.output.c_str(),
             redirects.append ? kAppend : kCreate))
    problem_ = "File creation error";
}

bool Redirection::point(uint16_t standard, const char* path, uint8_t how) {
  dos::Result<uint16_t> file = how == kCreate
                                   ? dos_.create(path, 0)
                                   : dos_.open(path, how == kRead ? 0 : 1);
  // An append to a file that cannot be opened makes it instead.
  if (!file && how == kAppend) file = dos_.create(path, 0);
  if (!file) return false;
  // Method 2 counts from the end of the file, so new output follows what is there.
  if (how == kAppend) static_cast<void>(dos_.seek(file.value, 0, 2));
  // The duplicate must be taken before force_duplicate, which closes what the standard handle
  // referred to.
  const dos::Result<uint16_t> saved = dos_.duplicate(standard);
  const bool pointed =
      saved && static_cast<bool>(dos_.force_duplicate(file.value, standard));
  // The standard handle now keeps the file open by itself, so this extra handle can go.
  static_cast<void>(dos_.close(file.value));
  if (saved && !pointed) static_cast<void>(dos_.close(saved.value));
  if (pointed) saved_[standard] = saved.value;
  return pointed;
}

Redirection::~Redirection() {
  for (uint16_t standard = 0; standard < 2; ++standard) {
    // -1 marks a handle that was not redirected. When input succeeded and output failed, this
    // still restores input.
    if (saved_[standard] < 0) continue;
    const auto saved = static_cast<uint16_t>(saved_[standard]);
    static_cast<void>(dos_.force_duplicate(saved, standard));
    static_cast<void>(dos_.close(saved));
  }
}

}  // namespace command

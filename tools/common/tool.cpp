/*
 * Boots the DOS machine for a disk tool, reads its command tail into words, and carries its
 * dialogue through DOS console calls. The constructor must finish first, since the other methods
 * rely on the machine or the words it sets up. The prompts print through say; the yes/no and Enter
 * waits read through key, while ask_line uses DOS line input. finish ends the machine with the
 * exit code and does not return.
 */
#include "tools/common/tool.h"

#include <cctype>
#include <cstdio>

#include "platform/dos/hdr/dos_codes.h"
#include "platform/drives/dos_names.h"
#include "platform/drives/file_system.h"

namespace tools {
namespace {

// The command tail from the program segment prefix: length, text, CR.
std::string command_tail(dos::Dos& dos) {
  const uint8_t* tail = dos.memory_at(dos.program_layout().psp, 0x80);
  // The tail area holds 128 bytes with the length byte in front; the cap of 126 keeps the reads
  // inside it whatever that byte says.
  size_t length = std::min<size_t>(tail[0], 126);
  std::string text;
  for (size_t i = 0; i < length && tail[1 + i] != '\r'; ++i)
    text += static_cast<char>(tail[1 + i]);
  return text;
}

// "FORMAT" for .../z/format.com.
std::string program_name(const char* argv0) {
  std::string_view name = argv0 != nullptr ? argv0 : "tool";
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name stays.
  name.remove_prefix(name.find_last_of('/') + 1);
  return dos::ascii_upper(name.substr(0, name.find('.')));
}

}  // namespace

Tool::Tool(int argc, char** argv, uint8_t stopped_code)
    : machine_(platform::Machine::boot(argc, argv, true)),
      runtime_(*machine_),
      arguments_(dos::split_on_blanks(command_tail(machine_->dos()), "/")) {
  // Memory above the tool goes back to DOS, as every program's first step.
  runtime_.process.start_up();
  // A prompt that no answer will ever come to ends the tool, not as if by
  // Ctrl-C: with its own exit code.
  const std::string name = program_name(argc > 0 ? argv[0] : nullptr);
  // The handler keeps this, so the Tool must stay at its address while the console can call it;
  // name and code are copied in.
  machine_->console().set_end_of_input([this, name, stopped_code] {
    say("\nEnd of input: " + name + " stopped.\n");
    finish(stopped_code);
  });
}

bool Tool::has_switch(const char* name) const {
  for (const auto& word : arguments_) {
    // The whole word must match, so "/V:NAME" does not count as "/V".
    if (word.size() != std::char_traits<char>::length(name)) continue;
    if (dos::same_ignoring_case(word, name)) return true;
  }
  return false;
}

void Tool::answer_help(const std::string& usage) {
  for (const auto& word : arguments_) {
    if (word == "/?" || word == "--help") {
      say(usage);
      finish(0);
    }
  }
}

DriveArgument Tool::drive_argument(size_t index) const {
  size_t seen = 0;
  for (const auto& word : arguments_) {
    if (word[0] == '/') continue;
    // Switches are not counted: in "A: /V B:" index 1 is B:. The word chosen must be one letter
    // and a colon, otherwise the result stays invalid.
    if (seen++ != index) continue;
    DriveArgument drive;
    auto letter = static_cast<unsigned char>(word[0]);
    if (word.size() == 2 && word[1] == ':' && std::isalpha(letter)) {
      drive.valid = true;
      drive.drive = static_cast<uint8_t>(dos::ascii_upper(word[0]) - 'A');
    }
    return drive;
  }
  return DriveArgument{};
}

void Tool::say(const std::string& text) {
  for (char ch : text) {
    if (ch == '\n') dos().char_out('\r');
    dos().char_out(static_cast<uint8_t>(ch));
  }
}

uint8_t Tool::key() {
  uint8_t first = dos().char_in_no_echo();
  // An extended key arrives as 0 and then a scan code; left unread, that code would pass for the
  // next key.
  if (first == 0) dos().char_in_no_echo();  // the scan code of the key
  return first;
}

bool Tool::wait_for_enter() {
  for (;;) {
    uint8_t k = key();
    if (k == dos::ctl::kReturn || k == dos::ctl::kLineFeed)
      return true;  // a line feed is Enter too
    if (k == dos::ctl::kEscape) return false;
  }
}

bool Tool::ask_yes_no(const std::string& question) {
  say(question);
  for (;;) {
    // Other keys, extended ones included, are ignored without echo and the loop waits on.
    auto k = static_cast<uint8_t>(dos::ascii_upper(static_cast<char>(key())));
    if (k == 'Y' || k == 'N') {
      dos().char_out(k);
      say("\n");
      return k == 'Y';
    }
  }
}

std::string Tool::ask_line(const std::string& prompt, int max) {
  say(prompt);
  uint8_t buffer[2 + 128] = {};
  // DOS buffered input takes the capacity in byte 0, counting the carriage return, hence max + 1:
  // 11 characters need 12. It returns the length without the return in byte 1 and the text from
  // byte 2. The cap of 128 matches the array.
  buffer[0] = static_cast<uint8_t>(std::min(max + 1, 128));
  dos().buffered_input(buffer);
  say("\n");
  return std::string(reinterpret_cast<char*>(buffer + 2), buffer[1]);
}

void Tool::finish(uint8_t code) { machine_->end(code); }

std::string figure(uint64_t value, int width) {
  char text[32];
  // The width is a minimum: 512 at width 10 gets seven blanks in front, and a longer number is not
  // cut to the width.
  std::snprintf(text, sizeof text, "%*llu", width,
                static_cast<unsigned long long>(value));
  return text;
}

}  // namespace tools

/*
 * Turns a failed drive access into a question on the console, and the key typed into an answer.
 * is_critical picks the errors worth asking about; ask_critical does not test that itself, and
 * only returns the answer, leaving the caller to act on it.
 */
#include "platform/dos/critical.h"

#include <string>

#include "platform/console/console.h"
#include "platform/drives/dos_names.h"

namespace dos {
namespace {

void say(console::Console& console, const std::string& text) {
  console.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string question_of(uint8_t drive, Error error) {
  const char letter = static_cast<char>('A' + drive);
  const char* what = error == Error::NotReady ? "Not ready" : "General failure";
  return std::string("\r\n") + what + " reading drive " + letter +
         "\r\nAbort, Retry, Fail?";
}

}  // namespace

bool is_critical(Error error) {
  return error == Error::NotReady || error == Error::UnknownMedia ||
         error == Error::GeneralFailure;
}

// The three answers and the keys that give them.
struct Choice {
  char key;
  CriticalAnswer answer;
};
constexpr Choice kChoices[] = {{'A', CriticalAnswer::Abort},
                               {'R', CriticalAnswer::Retry},
                               {'F', CriticalAnswer::Fail}};

CriticalAnswer ask_critical(console::Console& console, uint8_t drive,
                            Error error) {
  // Tested before the question is printed, so a run nobody can answer fails without output.
  if (!console.can_answer()) return CriticalAnswer::Fail;
  say(console, question_of(drive, error));
  // Any other key is passed over, as DOS waits for one of the three.
  while (console.can_answer()) {
    const uint8_t key = console.read_byte();
    // Left unread, the second byte of F7, scan code 41h, would pass for the letter A and abort.
    if (key == 0) {
      static_cast<void>(console.read_byte());  // an extended key's scan code
      continue;
    }
    for (const Choice& choice : kChoices) {
      if (ascii_upper(static_cast<char>(key)) != choice.key) continue;
      say(console, std::string(1, choice.key) + "\r\n");
      return choice.answer;
    }
  }
  // Input ended with the question still open; this closes its line.
  say(console, "\r\n");
  return CriticalAnswer::Fail;
}

}  // namespace dos

// A command line's redirections: "> name" and ">> name" send standard
// output to a file (made afresh, or added to), "< name" takes standard
// input from one, for the one command, its children included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {
class Dos;
}

namespace command {

struct Redirects {
  std::string line;  // the command without its redirections
  std::string output;
  bool append = false;
  std::string input;
};

// The redirections taken out of a line; the last of each kind counts.
Redirects split_redirections(std::string_view line);

// The redirections in force for as long as this lives; the handles are
// put back whatever the command did.
class Redirection {
 public:
  Redirection(dos::Dos& dos, const Redirects& redirects);
  ~Redirection();
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  // What to say when a file could not be opened; empty when all were.
  std::string_view problem() const { return problem_; }

 private:
  bool point(uint16_t standard, const char* path, uint8_t how);

  dos::Dos& dos_;
  int saved_[2] = {-1, -1};  // standard input and output as they were
  std::string_view problem_;
};

}  // namespace command

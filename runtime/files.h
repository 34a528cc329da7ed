// File run-time: search with one saved level, copy with wildcard target
// names, and the one-file line reader.
#pragma once

#include <cstdint>

#include "runtime/values.h"

namespace platform {
class Machine;
}

namespace scriptrt {

class Console;
class Process;

inline constexpr int kFoundPathSize = 64;

// The one current search: DOS's record, the found path, the name position.
struct SearchState {
  uint8_t record[128] = {};  // also the command-tail slot of run_command
  char found_path[kFoundPathSize] = {};
  int name_position = 0;
};

// How a copy_file call ended; the scripts may ignore it.
enum class CopyOutcome : uint8_t {
  Copied,
  Skipped,     // the newer-only rule left the destination alone
  SameFile,    // the destination is the source itself; nothing touched
  NotStarted,  // source or destination could not be opened, or no memory
  Failed,      // a read or write failed or fell short; destination removed
};

class Files {
 public:
  Files(platform::Machine& machine, StatusWord& status, Console& console);
  void set_process(Process& process) { process_ = &process; }

  // Search. Found or not; the full path and the name part stay readable
  // until the next search call.
  bool find_first(const char* pattern);
  bool find_next();
  void save_search();
  void restore_search();
  const char* found_path() const { return state_.found_path; }
  const char* found_name() const {
    return state_.found_path + state_.name_position;
  }
  static bool has_wildcards(const char* text);
  // The pattern in the variable is replaced by the summed size as text.
  void total_size(TextSlot& variable);
  // The disk transfer area of the search, selected by start_up.
  uint8_t* search_record() { return state_.record; }
  SearchState& search_state() { return state_; }

  // Copy and merge.
  CopyOutcome copy_file(uint8_t newer_only, const char* source,
                        const char* destination);
  // The target name merged from a pattern and a found source path.
  const char* merge_target_name(const char* target, const char* source);

  // Line reader.
  void read_line(const char* name, TextSlot& destination);
  void status_from_eof() { status_.value = eof_; }
  void close_line_file();

 private:
  platform::Machine& machine_;
  StatusWord& status_;
  Console& console_;
  Process* process_ = nullptr;
  SearchState state_;
  SearchState saved_;
  uint8_t merge_record_[128] = {};
  char merged_[kFoundPathSize] = {};
  bool line_open_ = false;
  uint16_t line_handle_ = 0;
  uint16_t eof_ = 0;
};

}  // namespace scriptrt

// File run-time: search with one saved level, copy with wildcard target
// names, and the one-file line reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/values.h"

namespace platform {
class Machine;
}
namespace dos {
enum class Error : uint16_t;
}

namespace scriptrt {

class Console;
class Process;

inline constexpr int kFoundPathSize = 64;

// The one current search: DOS's record, the found path, the name position.
struct SearchState {
  uint8_t record[128] = {};  // DOS's search record, the disk transfer area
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

// copy_file's first argument: an existing destination replaced always, or
// only by a strictly later source.
inline constexpr uint8_t kCopyAlways = 0;
inline constexpr uint8_t kCopyNewerOnly = 1;

// One step of work for the drives (one file of a wildcard command): begun
// when made, ended when it goes. Within it a drive may take what it looked
// at once as it stands.
class WorkStep {
 public:
  explicit WorkStep(platform::Machine& machine);
  ~WorkStep();
  WorkStep(const WorkStep&) = delete;
  WorkStep& operator=(const WorkStep&) = delete;

 private:
  platform::Machine& machine_;
};

class Files {
 public:
  Files(platform::Machine& machine, StatusWord& status, Console& console);
  void set_process(Process& process) { process_ = &process; }

  // Search. Found or not; the full path and the name part stay readable
  // until the next search call. Only ordinary files are found; a plain
  // name that matches nothing is searched again as a directory's "*.*".
  // A pattern too long for the found-path buffer is not found; a match
  // too long for it is kept aside (take_too_long) and the search goes on.
  bool find_first(const char* pattern);
  // The next match of the current search, in the same directory part.
  bool find_next();
  // Parks the whole search state in the one saved slot.
  void save_search();
  // Brings the saved state back and selects its record as DOS's DTA.
  void restore_search();
  // The matches passed over since the last find_first or restore_search
  // because their full path does not fit the found-path buffer, each as
  // its directory and name joined; taking them empties the list.
  std::vector<std::string> take_too_long();
  bool kept_too_long() const { return !too_long_.empty(); }
  const char* found_path() const { return state_.found_path; }
  const char* found_name() const {
    return state_.found_path + state_.name_position;
  }
  // Every path the pattern finds, by find_first's rules, looked at in one
  // step of work; the matches too long to keep are left for take_too_long.
  std::vector<std::string> all_matches(const char* pattern);
  static bool has_wildcards(const char* text);
  // The pattern in the variable is replaced by the summed size as text.
  void total_size(TextSlot& variable);
  // The disk transfer area of the search, selected by start_up.
  uint8_t* search_record() { return state_.record; }
  SearchState& search_state() { return state_; }

  // Copies source to destination ("CON": standard output, left open).
  // With newer_only set (kCopyNewerOnly) an existing destination is replaced
  // only by a strictly later source; a destination that is the source itself is
  // never touched; a copy that did not complete is removed.
  CopyOutcome copy_file(uint8_t newer_only, const char* source,
                        const char* destination);
  // The target name merged from a pattern and a found source path; the
  // search state is untouched. Empty when the name would not fit in 63
  // characters.
  const char* merge_target_name(const char* target, const char* source);

  // Line reader: a non-blank name (re)opens that file; the next line, at
  // most 127 characters without CR and LF, goes into the destination.
  void read_line(const char* name, TextSlot& destination);
  // status := 1 once the reader found no more bytes or no file, else 0.
  void status_from_eof() { status_.value = eof_; }
  // Closes the reader's file, if one is open; the end flag stays.
  void close_line_file();

 private:
  // The copy buffer in the memory arena, for one copy_file call.
  struct CopyBuffer {
    uint16_t segment = 0;
    uint16_t size = 0;
    uint8_t* data = nullptr;
  };

  bool search(bool first);
  bool take_found_name();
  void keep_too_long();
  bool obtain_copy_buffer(CopyBuffer& buffer);
  void release_copy_buffer(const CopyBuffer& buffer);
  void report_dos_error(dos::Error error);
  CopyOutcome copy_to(uint8_t newer_only, uint16_t source,
                      const char* destination, const CopyBuffer& buffer);
  std::optional<CopyOutcome> keep_existing(uint8_t newer_only, uint16_t source,
                                           uint16_t destination);
  CopyOutcome finish_copy(uint16_t source, uint16_t destination,
                          const char* name, const CopyBuffer& buffer);
  bool copy_bytes(uint16_t source, uint16_t destination,
                  const CopyBuffer& buffer);
  // The buffer loop, which devices (CON among them) always take.
  bool copy_through(uint16_t source, uint16_t destination,
                    const CopyBuffer& buffer);
  const char* widened_if_directory(const char* target);
  bool is_directory(const char* target);
  void open_line_file(const char* name);
  void read_line_bytes(TextSlot& destination);

  platform::Machine& machine_;
  StatusWord& status_;
  Console& console_;
  Process* process_ = nullptr;
  SearchState state_;
  SearchState saved_;
  std::vector<std::string> too_long_;
  uint8_t merge_record_[128] = {};
  char merged_[kFoundPathSize] = {};
  bool line_open_ = false;
  uint16_t line_handle_ = 0;
  uint16_t eof_ = 0;
};

}  // namespace scriptrt

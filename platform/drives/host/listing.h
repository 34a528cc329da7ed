// Folder listings as DOS sees them: every host entry with its 8 + 3 name
// (the host name itself or an alias), cached per folder and read again
// only when the folder's modification time moves. A name once given stays
// with its entry for as long as the listing lives, whatever happens to the
// names beside it.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/drives/dos_names.h"

namespace dos {

// The reserved host file that holds a disk's own records; DOS never sees it.
inline constexpr std::string_view kDiskRecordsName = ".voskari-disk";

// What a host entry is to DOS.
enum class EntryKind : uint8_t {
  File,       // a regular file, or a link to one
  Directory,  // a real folder (links to folders are not followed)
  Other,      // fifo, socket, device, dangling or looping link
};

// One entry as the listing hands it out.
struct ListedEntry {
  std::string host_name;
  Name11 dos_name{};
  EntryKind kind = EntryKind::File;
  bool removed = false;  // a hole left so later entries keep their index
};

// A set of entry indexes kept by open addressing: four bytes a slot, so
// that a folder of many files costs a few bytes an entry to look up.
class IndexTable {
 public:
  void clear(size_t expected);
  // The index whose key hashes to `hash` and for which same(index) holds.
  template <class Same>
  std::optional<uint32_t> find(uint64_t hash, Same&& same) const {
    if (slots_.empty()) return std::nullopt;
    for (size_t at = hash & mask();; at = (at + 1) & mask()) {
      const uint32_t held = slots_[at];
      if (held == kEmpty) return std::nullopt;
      if (held != kGone && same(held)) return held;
    }
  }
  // Adds an index under its hash; the caller has made sure it is new.
  template <class HashOf>
  void insert(uint64_t hash, uint32_t index, HashOf&& hash_of) {
    if ((used_ + gone_ + 1) * 5 > slots_.size() * 4) grow(hash_of);
    place(hash, index);
  }
  void erase(uint64_t hash, uint32_t index);

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kGone = UINT32_MAX - 1;
  size_t mask() const { return slots_.size() - 1; }
  void place(uint64_t hash, uint32_t index);
  template <class HashOf>
  void grow(HashOf&& hash_of) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    clear(std::max<size_t>(used_ * 2, 8));
    for (const uint32_t held : old)
      if (held != kEmpty && held != kGone) place(hash_of(held), held);
  }

  std::vector<uint32_t> slots_;
  size_t used_ = 0;
  size_t gone_ = 0;
};

// One folder's entries. An entry keeps its index for as long as the
// listing lives: a removed entry leaves a hole, a new one goes to the end,
// a renamed one stays where it stood. Host names lie back to back in one
// block, each after its length byte, so a large folder costs a small
// constant per entry.
class Listing {
 public:
  Listing() = default;
  ~Listing();
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Reads a host folder; keeps the order of `previous` for the names it
  // still holds. Empty when the folder cannot be read.
  static std::shared_ptr<Listing> read(const std::string& host_folder,
                                       const Listing* previous);

  size_t size() const { return entries_.size(); }
  // A descriptor of the folder itself, to look at entries without walking
  // the whole path again; -1 when there is none.
  int folder_fd() const { return folder_fd_; }
  ListedEntry at(size_t index) const;
  std::string_view host_name(size_t index) const {
    return name_at(entries_[index].name_at);
  }
  // The live entry with this 8 + 3 name, any case already folded.
  std::optional<size_t> find(const Name11& name) const;
  // The live entry with this host name.
  std::optional<size_t> find_host(std::string_view host_name) const;

  // Records a change made through this program, without a rescan.
  void add(std::string_view host_name, EntryKind kind);
  void remove(size_t index);
  void rename(size_t index, std::string_view host_name);

  // What the folder looked like when the listing was last brought up to
  // date: its identity and modification time, and whether that time was
  // still the current clock tick, when a later change could share it.
  struct Stamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    timespec mtime{};
    bool racy = false;
  };
  Stamp stamp;

 private:
  // 16 bytes an entry: where its host name lies, its DOS name, its kind.
  struct Stored {
    uint32_t name_at = 0;
    Name11 dos_name{};
    uint8_t flags = 0;  // EntryKind in the low bits, kRemoved
  };
  static constexpr uint8_t kKindBits = 0x03;
  static constexpr uint8_t kRemoved = 0x04;

  std::string_view name_at(uint32_t at) const {
    return std::string_view(names_.data() + at + 1,
                            static_cast<uint8_t>(names_[at]));
  }
  uint32_t keep_name(std::string_view host_name);
  static uint64_t hash_of(std::string_view bytes);
  uint64_t dos_hash(uint32_t index) const;
  uint64_t host_hash(uint32_t index) const;
  bool dos_name_free(const Name11& name) const;
  void index_entry(uint32_t index, bool dos_name_too);
  void unindex_entry(uint32_t index);
  void read_entries(int fd);
  void keep_order_of(const Listing& previous, size_t& first_new);
  void assign_dos_names(size_t first_new);
  bool take_own_name(uint32_t index);
  void take_alias(uint32_t index);

  int folder_fd_ = -1;
  std::vector<Stored> entries_;
  std::string names_;
  IndexTable by_dos_name_;
  IndexTable by_host_name_;
};

// How a listing is asked for (see ListingCache::get).
struct ListingUse {
  int parent_fd = -1;
  const char* name = nullptr;
  bool passing = false;
  bool* changed = nullptr;
};

// A bounded cache of listings keyed by host folder, revalidated against the
// folder's nanosecond modification time on every use.
class ListingCache {
 public:
  explicit ListingCache(size_t max_folders = 32,
                        size_t max_entries = 1'000'000);

  // The current listing of a host folder, looked at as `name` in the
  // folder open on parent_fd when given (no walk of the whole path), else
  // by its path; empty when it is not a readable folder. `changed` tells
  // whether the folder moved since it was last looked at. A folder only
  // passed through on the way to another is looked at once per run of
  // steps.
  using Use = ListingUse;
  std::shared_ptr<Listing> get(const std::string& host_folder, Use use = Use{});
  // A step of work (one file of a wildcard command): within it a folder
  // looked at once is taken as it stands, and changes made through this
  // program keep it current. Out of a step every use looks again.
  void begin_step() {
    ++step_;
    in_step_ = true;
  }
  void end_step() {
    if (in_step_) ++run_;
    in_step_ = false;
  }
  bool in_step() const { return in_step_; }
  uint64_t step() const { return step_; }
  // The cached listing as it stands, not revalidated; read when not cached.
  std::shared_ptr<Listing> peek(const std::string& host_folder);
  // Brings a cached listing up to date after a change made through this
  // program: an entry added or removed, and the folder's new time taken.
  void added(const std::string& host_folder, const std::string& host_name,
             EntryKind kind);
  void removed(const std::string& host_folder, const std::string& host_name);
  // An entry renamed within its folder keeps its index.
  void renamed(const std::string& host_folder, const std::string& old_name,
               const std::string& new_name, EntryKind kind);
  // Forgets a folder, so the next use reads it again.
  void forget(const std::string& host_folder);

 private:
  struct Slot {
    std::shared_ptr<Listing> listing;
    uint64_t last_use = 0;
    uint64_t checked_step = 0;
    uint64_t checked_run = 0;
  };
  enum class Freshness : uint8_t { Current, ReadAgain, Unreadable };
  Freshness revalidate(Slot& slot, const std::string& host_folder,
                       const struct stat& st);
  void evict_beyond_bounds(const std::string& keep);
  void restamp(const std::string& host_folder, Listing& listing);

  std::unordered_map<std::string, Slot> slots_;
  size_t max_folders_ = 0;
  size_t max_entries_ = 0;
  uint64_t clock_ = 0;
  uint64_t step_ = 0;
  uint64_t run_ = 0;
  bool in_step_ = false;
};

// What kind of entry a host name in a folder is, following a link only to
// learn whether it ends at a regular file.
EntryKind kind_of(int folder_fd, const char* name, unsigned char d_type);

}  // namespace dos

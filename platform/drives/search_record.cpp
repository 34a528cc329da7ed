// The search record: find first and next keep their whole state in its
// reserved bytes, so a record copied away and back goes on where it stood.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/drives/file_system_impl.h"

namespace dos {
namespace {

// Lowest byte first and one at a time, so the field needs no alignment: 0x0102 is stored as 02 01
// 00 00.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* at) {
  uint32_t v = 0;
  // Widened before the shift, as a byte of 0x80 or more moved up by 24 would overflow an int.
  for (int i = 0; i < 4; ++i) v |= uint32_t(at[i]) << (8 * i);
  return v;
}

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Pads with blanks to 11 bytes and cuts what is longer: DISK gets seven blanks.
Name11 label_name(std::string_view label) {
  Name11 name;
  name.fill(' ');
  for (size_t i = 0; i < label.size() && i < name.size(); ++i)
    name[i] = label[i];
  return name;
}

}  // namespace

// The number is the folder's position in folders, and the same folder gets the same number again.
// Names have a fixed 11 bytes, so the joined key needs no separators.
uint32_t FileSystem::Impl::folder_key(uint8_t letter, const DosPath& folder) {
  std::string key(1, char('A' + letter));
  for (const Name11& n : folder) key.append(n.data(), n.size());
  auto [it, fresh] = folder_keys.emplace(key, uint32_t(folders.size()));
  if (fresh) folders.emplace_back(letter, folder);
  return it->second;
}

Status FileSystem::Impl::search_step(uint8_t* dta) {
  const int letter = dta[search_state::kDrive] - 1;
  const uint32_t key = get32(dta + search_state::kFolder);
  // The record comes from the program's memory, so its fields are checked before they serve as
  // indexes. A zeroed record gives letter -1 and ends the search here.
  if (letter < 0 || letter >= kLetters || key >= folders.size() ||
      folders[key].first != letter || !drive(uint8_t(letter)))
    return Status{Error::NoMoreFiles};
  const DosPath& folder = folders[key].second;
  SearchStep step;
  std::memcpy(step.pattern.data(), dta + search_state::kPattern,
              step.pattern.size());
  step.attributes = dta[search_state::kAttribute];
  step.index = get32(dta + search_state::kIndex);
  FoundEntry found;
  Status status;
  if (step.attributes == attr::kVolume) {
    // The volume label: only in the root, only for exactly this attribute.
    const auto label = drive(uint8_t(letter))->volume_label();
    const bool hit = step.index == 0 && folder.empty() && label &&
                     !label.value.empty() &&
                     name_matches(step.pattern, label_name(label.value));
    // Index 0 means the label has not been tried; 1 makes the next find next end.
    step.index = 1;
    if (hit) {
      found.attributes = attr::kVolume;
      found.name = label_name(label.value);
      // The second value packs day 1 and month 1 with a zero year, in DOS terms 1 January 1980.
      found.time = FileTime{0, (1 << 5) | 1};
    } else {
      status = Status{Error::NoMoreFiles};
    }
  } else {
    status = drive(uint8_t(letter))->find(folder, step, found);
  }
  // Written back before the status is looked at, so a failed step also leaves its position in the
  // record.
  put32(dta + search_state::kIndex, step.index);
  if (!status) return status;
  dta[dta::kAttribute] = found.attributes;
  put16(dta + dta::kTime, found.time.time);
  put16(dta + dta::kDate, found.time.date);
  put32(dta + dta::kSize, found.size);
  const std::string name = display_name(found.name);
  // Twelve characters at most (8, a dot, 3) and a closing zero.
  std::memset(dta + dta::kName, 0, 13);
  std::memcpy(dta + dta::kName, name.data(), std::min<size_t>(name.size(), 12));
  return {};
}

// Checks everything before it touches dta, so a bad pattern or folder leaves the record as it was.
Status FileSystem::find_first(const char* pattern, uint8_t attributes,
                              uint8_t* dta) {
  if (dta == nullptr) return Status{Error::InvalidFunction};
  auto parsed = impl_->parse(pattern);
  if (!parsed) return Status{parsed.error};
  const Impl::Parsed& p = parsed.value;
  if (p.names.empty() || p.names.back().empty())
    return Status{Error::FileNotFound};
  // Walks the path without its last part, which is the pattern.
  auto folder = impl_->walk(p, p.names.size() - 1);
  if (!folder) return Status{folder.error};
  const std::string_view last = p.names.back();
  std::optional<Name11> name = last == "."    ? dot_name(1)
                               : last == ".." ? dot_name(2)
                                              : parse_name(last, true);
  if (!name) return Status{Error::FileNotFound};
  if (!impl_->drive(p.drive)->is_directory(folder.value))
    return Status{Error::PathNotFound};
  std::memset(dta, 0, dta::kRecordSize);
  // Stored one up, so that 0 means no drive; search_step subtracts it again.
  dta[search_state::kDrive] = uint8_t(p.drive + 1);
  std::memcpy(dta + search_state::kPattern, name->data(), name->size());
  dta[search_state::kAttribute] = attributes;
  put32(dta + search_state::kIndex, 0);
  put32(dta + search_state::kFolder, impl_->folder_key(p.drive, folder.value));
  return impl_->search_step(dta);
}

// Needs only the record, not the pattern text, so several searches can run side by side.
Status FileSystem::find_next(uint8_t* dta) {
  if (dta == nullptr) return Status{Error::NoMoreFiles};
  return impl_->search_step(dta);
}

}  // namespace dos

// The handle table.
#include "platform/dos/handles.h"

#include <utility>

namespace dos {

// Maps handle numbers to shared open files: an empty slot is a free handle, and shared ownership
// counts a file's holders. New and duplicated files go through add, which takes the lowest empty
// slot, while force_duplicate is told its slot. A number past the table reads as not open.
HandleTable::HandleTable(std::shared_ptr<OpenFile> console,
                         std::shared_ptr<OpenFile> aux,
                         std::shared_ptr<OpenFile> printer) {
  files_[handle::kStdin] = console;
  files_[handle::kStdout] = console;
  files_[handle::kStderr] = std::move(console);
  files_[handle::kStdaux] = std::move(aux);
  files_[handle::kStdprn] = std::move(printer);
}

std::optional<uint16_t> HandleTable::lowest_free() const {
  for (uint16_t h = 0; h < kHandles; ++h) {
    if (!files_[h]) return h;
  }
  return std::nullopt;
}

Result<uint16_t> HandleTable::add(std::shared_ptr<OpenFile> file) {
  const auto free = lowest_free();
  if (!free) return Result<uint16_t>::fail(Error::TooManyOpenFiles);
  files_[*free] = std::move(file);
  return Result<uint16_t>{*free};
}

Status HandleTable::close(uint16_t handle) {
  if (!file_of(handle)) return Status{Error::InvalidHandle};
  // Moving the pointer out empties the slot before the close, so the handle is free even if
  // closing fails, and a count of 1 means this was the last holder.
  const std::shared_ptr<OpenFile> file = std::move(files_[handle]);
  // Another handle (or a child's) keeps the file open.
  if (file.use_count() > 1) return Status{};
  return file->close();
}

Result<uint16_t> HandleTable::duplicate(uint16_t handle) {
  if (!file_of(handle)) return Result<uint16_t>::fail(Error::InvalidHandle);
  // Passes a copy of the pointer, so a full table leaves the original handle untouched.
  return add(files_[handle]);
}

Status HandleTable::force_duplicate(uint16_t handle, uint16_t target) {
  if (!file_of(handle) || target >= kHandles) {
    return Status{Error::InvalidHandle};
  }
  files_[target] = files_[handle];
  return Status{};
}

OpenFile* HandleTable::file_of(uint16_t handle) const {
  return handle < kHandles ? files_[handle].get() : nullptr;
}

std::shared_ptr<OpenFile> HandleTable::shared_file(uint16_t handle) const {
  return handle < kHandles ? files_[handle] : nullptr;
}

}  // namespace dos

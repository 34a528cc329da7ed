// The program's table of 20 file handles. Handles share one OpenFile
// after duplicate and force-duplicate; the file or device closes with its
// last handle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/dos/hdr/error.h"
#include "platform/drives/open_file.h"

namespace dos {

class HandleTable {
 public:
  // Handles 0 to 2 share the console, 3 is AUX, 4 is PRN; the rest free.
  HandleTable(std::shared_ptr<OpenFile> console, std::shared_ptr<OpenFile> aux,
              std::shared_ptr<OpenFile> printer);

  // The lowest free handle, if any.
  std::optional<uint16_t> lowest_free() const;
  // Gives a file the lowest free handle; error 4 when none is free.
  Result<uint16_t> add(std::shared_ptr<OpenFile> file);
  // 3Eh: error 6 for a handle that is not open.
  Status close(uint16_t handle);
  // 45h: a second handle on the same file.
  Result<uint16_t> duplicate(uint16_t handle);
  // 46h: target refers to handle's file, closing what it referred to.
  Status force_duplicate(uint16_t handle, uint16_t target);

  // The file of a handle; nullptr when it is not open.
  OpenFile* file_of(uint16_t handle) const;
  std::shared_ptr<OpenFile> shared_file(uint16_t handle) const;

 private:
  std::array<std::shared_ptr<OpenFile>, kHandles> files_;
};

}  // namespace dos

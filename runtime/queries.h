// Disk and memory queries, as decimal text.
#pragma once

#include "runtime/values.h"

namespace platform {
class Machine;
}

namespace scriptrt {

class Queries {
 public:
  Queries(platform::Machine& machine, StatusWord& status)
      : machine_(machine), status_(status) {}

  // The drive text ("A:", else the current drive) becomes its free bytes.
  void disk_free(TextSlot& variable);
  // The largest free block of conventional memory in bytes.
  void memory_free(TextSlot& variable);
  // Free expanded memory in bytes or "0"; status := 0, 128 or the
  // manager's status byte.
  void expanded_free(TextSlot& variable);

 private:
  // 0 for a working manager, 128 for none, else the manager's status.
  uint16_t expanded_status();

  platform::Machine& machine_;
  StatusWord& status_;
};

}  // namespace scriptrt

#include "runtime/queries.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/hdr/device_header.h"
#include "platform/drives/dos_names.h"
#include "platform/ems/ems.h"
#include "platform/machine.h"

namespace scriptrt {
namespace {

constexpr uint16_t kNoSuchDrive = 0xFFFF;
constexpr uint16_t kEveryParagraph = 0xFFFF;  // more than DOS can grant
constexpr uint16_t kNoManager = 128;

// "A:" or "a:" gives 1 (A:); any other text 0, the current drive.
uint8_t drive_number(const char* text) {
  if (std::strlen(text) != 2 || text[1] != ':') return 0;
  const char letter = dos::ascii_upper(text[0]);
  if (letter >= 'A' && letter <= 'Z')
    return static_cast<uint8_t>(letter - 'A' + 1);
  return 0;
}

void write_figure(uint32_t figure, TextSlot& variable) {
  number_to_text(static_cast<int32_t>(figure), variable);
}

}  // namespace

void Queries::disk_free(TextSlot& variable) {
  const dos::FreeSpace space =
      machine_.dos().free_space(drive_number(variable));
  if (space.sectors_per_cluster == kNoSuchDrive) {
    write_figure(0, variable);
    return;
  }
  // The cluster size is a 16-bit figure, as DOS volumes keep it.
  const auto cluster_bytes =
      static_cast<uint16_t>(space.sectors_per_cluster * space.bytes_per_sector);
  write_figure(uint32_t{cluster_bytes} * space.available_clusters, variable);
}

void Queries::memory_free(TextSlot& variable) {
  dos::Dos& dos = machine_.dos();
  const dos::Allocation block = dos.allocate(kEveryParagraph);
  uint32_t paragraphs = block.largest;
  if (block) {  // not on a real-mode arena, but give it back all the same
    // Just allocated, so it is freed.
    static_cast<void>(dos.free(block.segment));
    paragraphs = kEveryParagraph;
  }
  write_figure(paragraphs * 16, variable);
}

void Queries::expanded_free(TextSlot& variable) {
  status_.value = expanded_status();
  if (status_.value != 0) {
    write_figure(0, variable);
    return;
  }
  const ems::PageCount pages = machine_.dos().ems()->page_count();
  if (pages.status != 0) {
    status_.value = pages.status;
    write_figure(0, variable);
    return;
  }
  write_figure(uint32_t{pages.unallocated} * ems::kPageBytes, variable);
}

uint16_t Queries::expanded_status() {
  dos::Dos& dos = machine_.dos();
  const dos::FarPointer vector = dos.interrupt_vector(ems::kInterruptNumber);
  const uint8_t* header =
      dos.memory_at(vector.segment, dos::device_header::kName);
  const bool named =
      header != nullptr &&
      std::memcmp(header, ems::kDeviceName, sizeof ems::kDeviceName - 1) == 0;
  if (!named || dos.ems() == nullptr) return kNoManager;
  return dos.ems()->status();
}

}  // namespace scriptrt

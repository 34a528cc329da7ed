// Loading the program: environment block and program segment prefix.
#include "platform/dos/environment.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/arena.h"
#include "platform/dos/hdr/dos_codes.h"
#include "platform/settings.h"

namespace dos {
namespace {

// Owner of a block that the loader has taken but not yet handed over.
constexpr uint16_t kLoader = 0xFFFF;

// Where the entries end: the offset just past the empty entry, or npos
// when the bytes hold no empty entry.
size_t end_of_entries(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == '\0') return at + 1;
    const size_t nul = bytes.find('\0', at);
    if (nul == std::string_view::npos) break;
    at = nul + 1;
  }
  return std::string_view::npos;
}

// Whole entries that fit below the limit, then the empty entry.
std::string within_limit(std::string_view bytes) {
  std::string kept;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\0') {
    const size_t nul = std::min(bytes.find('\0', at), bytes.size());
    if (nul + 2 > Environment::kMaxBlock) break;
    kept.append(bytes.substr(at, nul - at));
    kept.push_back('\0');
    at = nul + 1;
  }
  kept.push_back('\0');
  return kept;
}

// A block without its empty entry gets one, so no reader runs off it.
std::string terminated(std::string bytes) {
  if (bytes.size() > Environment::kMaxBlock) return within_limit(bytes);
  if (end_of_entries(bytes) != std::string::npos) return bytes;
  if (!bytes.empty() && bytes.back() != '\0') bytes.push_back('\0');
  bytes.push_back('\0');
  if (bytes.size() > Environment::kMaxBlock) return within_limit(bytes);
  return bytes;
}

uint16_t paragraphs_for(size_t bytes) {
  return static_cast<uint16_t>(
      std::max<size_t>((bytes + 15) / 16, Environment::kMinParagraphs));
}

}  // namespace

std::string environment_bytes(const platform::Settings& settings) {
  if (settings.inherited.environment) {
    return terminated(*settings.inherited.environment);
  }
  std::string block = "COMSPEC=" + settings.comspec;
  block.push_back('\0');
  block += "PATH=" + settings.dos_path;
  block.push_back('\0');
  return terminated(std::move(block));
}

Environment::Environment(Arena& arena, const platform::Settings& settings)
    : arena_(arena) {
  const std::string bytes = environment_bytes(settings);
  segment_ = arena_.allocate(paragraphs_for(bytes.size()), kLoader).segment;
  // As a loader does, the program gets all the memory that is left.
  psp_ = arena_.allocate(arena_.largest_free(), kLoader).segment;
  // Both blocks were just allocated: they are found.
  static_cast<void>(arena_.set_owner(segment_, psp_));
  static_cast<void>(arena_.set_owner(psp_, psp_));
  write_block(bytes);
  write_psp(settings);
}

void Environment::write_block(const std::string& bytes) {
  std::memcpy(arena_.memory().at(segment_), bytes.data(), bytes.size());
}

void Environment::write_psp(const platform::Settings& settings) {
  Memory& memory = arena_.memory();
  uint8_t* psp = memory.at(psp_);
  std::memset(psp, 0, psp::kSize);
  psp[psp::kExit] = 0xCD;
  psp[psp::kExit + 1] = 0x20;
  memory.set_word(psp_, psp::kMemoryTop, Arena::kEnd);
  memory.set_word(psp_, psp::kEnvironment, segment_);
  write_fcbs(settings);
  write_tail(settings);
}

void Environment::write_fcbs(const platform::Settings& settings) {
  uint8_t* psp = arena_.memory().at(psp_);
  const auto& fcbs = settings.inherited.fcbs;
  if (fcbs && fcbs->size() == 2 * psp::kFcbBytes) {
    std::memcpy(psp + psp::kFcb1, fcbs->data(), 2 * psp::kFcbBytes);
    return;
  }
  for (const int block : {psp::kFcb1, psp::kFcb2}) {
    psp[block + fcb::kDrive] = 0;  // the default drive
    std::memset(psp + block + fcb::kName, ' ',
                fcb::kNameLength + fcb::kExtensionLength);
  }
}

void Environment::write_tail(const platform::Settings& settings) {
  uint8_t* tail = arena_.memory().at(psp_, psp::kTail);
  const auto& inherited = settings.inherited.tail;
  if (inherited && inherited->size() == psp::kTailBytes) {
    std::memcpy(tail, inherited->data(), psp::kTailBytes);
    // A length byte beyond the area would send readers past it.
    const uint8_t length = std::min<uint8_t>(tail[0], psp::kTailMax);
    tail[0] = length;
    tail[1 + length] = ctl::kReturn;
    return;
  }
  std::string text;
  if (!settings.arguments.empty()) text = " " + settings.arguments;
  text.resize(std::min<size_t>(text.size(), psp::kTailMax));
  tail[0] = static_cast<uint8_t>(text.size());
  std::memcpy(tail + 1, text.data(), text.size());
  tail[1 + text.size()] = ctl::kReturn;
}

std::string Environment::block() const {
  const Memory& memory = arena_.memory();
  const size_t size =
      size_t{memory.word(static_cast<uint16_t>(segment_ - 1), mcb::kSize)} * 16;
  const std::string_view bytes(
      reinterpret_cast<const char*>(memory.at(segment_)),
      std::min(size, kMaxBlock));
  const size_t end = end_of_entries(bytes);
  if (end == std::string_view::npos) return terminated(std::string(bytes));
  return std::string(bytes.substr(0, end));
}

}  // namespace dos

// CHKDSK d: [/F]: the classic disk and memory report, computed from the
// drive; every entry that cannot be read or has no DOS form is named, and
// /F repairs on a diskette what can be repaired.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/diskette.h"
#include "platform/dos/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {

constexpr uint8_t kEverything =
    dos::attr::kHidden | dos::attr::kSystem | dos::attr::kDirectory;

struct Tally {
  uint32_t cluster = 512;
  uint64_t hidden_bytes = 0;
  uint32_t hidden_files = 0;
  uint64_t directory_bytes = 0;
  uint32_t directories = 0;
  uint64_t user_bytes = 0;
  uint32_t user_files = 0;

  uint64_t allocated(uint32_t size) const {
    return (uint64_t{size} + cluster - 1) / cluster * cluster;
  }
};

// Something wrong that the walk found: a damaged entry, or a folder it
// could not enter (damage None, with its own words).
struct Finding {
  std::string path;
  dos::Damage damage = dos::Damage::None;
  const char* words = "";
  bool repaired = false;
};

const char* damage_text(dos::Damage damage, bool repaired) {
  switch (damage) {
    case dos::Damage::Unreadable:
      return " cannot be read";
    case dos::Damage::NoDosName:
      return repaired ? " given its DOS name"
                      : " has no DOS name, only an alias";
    case dos::Damage::LostLink:
      return repaired ? " was a lost link; removed"
                      : " is a link that leads nowhere";
    case dos::Damage::None:
      break;
  }
  return "";
}

// Walks one folder and everything below it, each level with its own
// record; findings, when asked for, collects what is wrong. Nothing is
// changed while a folder is being listed.
void walk(tools::Tool& tool, uint8_t drive, Tally& tally,
          const std::string& folder, std::vector<Finding>* findings) {
  std::string pattern = folder + "*.*";
  if (pattern.size() > dos::kMaxPath) {
    if (findings) findings->push_back({folder, {}, " is too deep to check"});
    return;
  }
  uint8_t record[128] = {};
  tool.dos().set_dta(record);
  dos::Status found = tool.dos().find_first(pattern.c_str(), kEverything);
  if (!found && found.error != dos::Error::NoMoreFiles &&
      found.error != dos::Error::FileNotFound) {
    if (findings) findings->push_back({folder, {}, " cannot be read"});
    return;
  }
  for (; found; tool.dos().set_dta(record), found = tool.dos().find_next()) {
    std::string name(reinterpret_cast<const char*>(record + dos::dta::kName));
    if (name == "." || name == "..") continue;
    uint8_t attributes = record[dos::dta::kAttribute];
    uint32_t size = 0;
    std::memcpy(&size, record + dos::dta::kSize, sizeof size);
    std::string path = folder + name;
    if (findings) {
      auto check = dos::check_entry(tool.files(), drive, path.c_str(), false);
      if (check.damage != dos::Damage::None)
        findings->push_back({path, check.damage});
    }
    if (attributes & dos::attr::kDirectory) {
      ++tally.directories;
      tally.directory_bytes += tally.cluster;
      walk(tool, drive, tally, path + "\\", findings);
    } else if (attributes & (dos::attr::kHidden | dos::attr::kSystem)) {
      ++tally.hidden_files;
      tally.hidden_bytes += tally.allocated(size);
    } else {
      ++tally.user_files;
      tally.user_bytes += tally.allocated(size);
    }
  }
}

// Repairs what can be repaired, entries inside a folder before the folder,
// so that each path still names its entry; returns how many were.
uint32_t repair(tools::Tool& tool, uint8_t drive,
                std::vector<Finding>& findings) {
  uint32_t repaired = 0;
  for (auto it = findings.rbegin(); it != findings.rend(); ++it) {
    if (it->damage == dos::Damage::None) continue;
    it->repaired =
        dos::check_entry(tool.files(), drive, it->path.c_str(), true).repaired;
    repaired += it->repaired ? 1 : 0;
  }
  return repaired;
}

// The head of the report: the label, when there is one, and the serial.
void report_volume(tools::Tool& tool, uint8_t drive) {
  auto unit = static_cast<uint8_t>(drive + 1);
  std::string label = tool.files().volume_label(unit).value;
  tool.say("\n");
  if (!label.empty()) tool.say(" Volume " + label + "\n");
  tool.say(" Volume Serial Number is " +
           tools::serial_text(tool.files().serial_number(unit).value) + "\n\n");
}

void report_figures(tools::Tool& tool, const Tally& tally,
                    const tools::DiskFigures& f) {
  using tools::figure;
  tool.say(figure(f.total_bytes()) + " bytes total disk space\n");
  if (tally.hidden_files > 0)
    tool.say(figure(tally.hidden_bytes) + " bytes in " +
             std::to_string(tally.hidden_files) + " hidden files\n");
  if (tally.directories > 0)
    tool.say(figure(tally.directory_bytes) + " bytes in " +
             std::to_string(tally.directories) + " directories\n");
  tool.say(figure(tally.user_bytes) + " bytes in " +
           std::to_string(tally.user_files) + " user files\n");
  tool.say(figure(f.free_bytes()) + " bytes available on disk\n\n");
  tool.say(figure(f.cluster_bytes) + " bytes in each allocation unit\n");
  tool.say(figure(f.total_clusters) + " total allocation units on disk\n");
  tool.say(figure(f.free_clusters) + " available allocation units on disk\n\n");
  dos::Allocation probe = tool.dos().allocate(0xFFFF);
  tool.say(figure(655360) + " total bytes memory\n");
  tool.say(figure(uint32_t{probe.largest} * 16) + " bytes free\n");
}

}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
  tools::DriveArgument drive = tool.drive_argument();
  if (tool.arguments().empty() ||
      (!drive.valid && tool.arguments()[0][0] == '/')) {
    drive.valid = true;
    drive.drive = tool.files().current_drive();
  }
  if (!tools::require_drive(tool, drive)) tool.finish(4);
  bool fix = tool.has_switch("/F");
  tools::DiskFigures figures = tools::disk_figures(tool, drive.drive);
  Tally tally;
  tally.cluster = figures.cluster_bytes == 0 ? 512 : figures.cluster_bytes;
  std::string root = std::string(1, drive.letter()) + ":\\";
  std::vector<Finding> findings;
  walk(tool, drive.drive, tally, root, &findings);
  const auto problems = static_cast<uint32_t>(findings.size());
  const uint32_t repaired = fix ? repair(tool, drive.drive, findings) : 0;
  report_volume(tool, drive.drive);
  for (const Finding& f : findings) {
    const char* words = f.damage == dos::Damage::None
                            ? f.words
                            : damage_text(f.damage, f.repaired);
    tool.say(f.path + words + "\n");
  }
  if (repaired > 0) {
    // The figures are those of the disk as the repairs left it.
    Tally after;
    after.cluster = tally.cluster;
    walk(tool, drive.drive, after, root, nullptr);
    tally = after;
  }
  if (problems > 0 && !fix)
    tool.say(
        "\nErrors found, F parameter not specified\n"
        "Corrections will not be written to disk\n");
  if (fix && problems > repaired)
    tool.say("\nSome entries could not be repaired; they are named above.\n");
  if (fix && !tool.files().is_diskette(drive.drive) && problems > 0)
    tool.say("Repairs are made on diskettes only.\n");
  if (problems > 0) tool.say("\n");
  report_figures(tool, tally, tools::disk_figures(tool, drive.drive));
  tool.finish(problems > repaired ? 1 : 0);
}

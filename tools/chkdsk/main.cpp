// CHKDSK d: [/F]: the classic disk and memory report, from the drive's own
// check; everything found wrong is named, and /F repairs what the drive
// can repair.
#include <cstdint>
#include <string>

#include "platform/drives/file_system.h"
#include "tools/common/disk.h"
#include "tools/common/tool.h"

namespace {

// Runs one check of a drive and turns its result into a printed report and an exit code. The drive
// is settled first, then the check runs, repairing as it goes when /F is given. The volume head,
// the findings and the figures are printed afterwards from that one result. Findings become text
// through a table of phrases with placeholders, and the number left unrepaired decides between
// exit codes 0 and 1; a drive that cannot be used ends the run with 4.
constexpr char kUsage[] =
    "Checks a disk and shows a status report of the disk and of memory.\n\n"
    "CHKDSK [drive:] [/F]\n\n"
    "  drive:  The drive to check; the current drive when none is given.\n"
    "  /F      Fixes what is found wrong (on a diskette).\n";

// The words of a finding, before and after its repair: after its path,
// or alone for what concerns the whole disk. "%a" is the finding's
// amount, "%c" its count, "%n" the name a repair gave.
struct FindingWords {
  dos::Finding kind;
  const char* found;
  // Chosen when the finding is marked repaired. Kinds with the same words here as in found read
  // alike either way.
  const char* repaired;
  // Rows that leave this out get the drive root and the path put before their words.
  bool whole_disk = false;
};
// Words that follow a path begin with a space, since they are joined straight onto it; whole-disk
// words do not. The order of rows is free as long as each kind has one row, because the first
// match is used.
constexpr FindingWords kFindingWords[] = {
    {dos::Finding::Unreadable, " cannot be read", " cannot be read"},
    {dos::Finding::LostLink, " is a link that leads nowhere",
     " was a lost link; removed"},
    {dos::Finding::FolderUnreadable, " cannot be read", " cannot be read"},
    {dos::Finding::TooDeep, " is too deep to check", " is too deep to check"},
    {dos::Finding::Overfull,
     "The disk holds %a bytes more than a diskette can hold",
     "The disk holds %a bytes more than a diskette can hold", true},
    {dos::Finding::FatCopiesDiffer, "The copies of the allocation table differ",
     "The copies of the allocation table differed; made equal to the first",
     true},
    {dos::Finding::BadEntry, " is an invalid entry",
     " was an invalid entry; corrected"},
    {dos::Finding::BadChain, " has an invalid allocation unit",
     " has an invalid allocation unit, file truncated"},
    {dos::Finding::CrossLinked, " is cross-linked on allocation unit %a",
     " was cross-linked on allocation unit %a; each file has its own now"},
    {dos::Finding::SizeWrong, " Allocation error, size does not match",
     " Allocation error, size adjusted"},
    {dos::Finding::LostChains, "%a lost allocation units found in %c chains",
     "%a lost allocation units found in %c chains, saved as FILEnnnn.CHK",
     true},
    {dos::Finding::FreeCountWrong, "The free space count is wrong",
     "The free space count was wrong; corrected", true},
    {dos::Finding::DuplicateName, " has the name of an earlier entry",
     " had the name of an earlier entry; renamed %n"},
    {dos::Finding::DotsMisplaced, " has its . and .. entries out of place",
     " had its . and .. entries out of place; corrected"},
    {dos::Finding::MediaByteWrong,
     "The allocation table does not begin with the media byte",
     "The allocation table did not begin with the media byte; corrected", true},
    {dos::Finding::NotClosed, "The disk was not closed properly",
     "The disk was not closed properly; marked closed after the check", true},
    {dos::Finding::LabelsDiffer,
     "The volume label in the boot sector is not the root directory's",
     "The volume label in the boot sector was not the root directory's; "
     "corrected",
     true},
    {dos::Finding::LongNameFragment,
     " holds %a long name entries that belong to no file",
     " held %a long name entries that belonged to no file; removed"},
};

// The words with the finding's figures in place.
std::string filled(const char* words, const dos::CheckFinding& finding) {
  std::string text = words;
  // A lone % at the very end has no letter after it, so the loop stops and leaves it as it is.
  for (size_t at = text.find('%');
       at != std::string::npos && at + 1 < text.size();
       at = text.find('%', at)) {
    const char field = text[at + 1];
    // With amount 12 and count 3, "%a lost allocation units found in %c chains" becomes "12 lost
    // allocation units found in 3 chains". An unknown letter is dropped and leaves a plain %.
    const std::string value = field == 'a'   ? std::to_string(finding.amount)
                              : field == 'c' ? std::to_string(finding.count)
                              : field == 'n' ? finding.name
                                             : "%";
    text.replace(at, 2, value);
    // Steps past the inserted value, so a % inside a repaired name is not taken for another
    // placeholder.
    at += value.size();
  }
  return text;
}

// The line of a finding; root is the drive's, as "A:\".
std::string finding_text(const std::string& root,
                         const dos::CheckFinding& finding) {
  for (const FindingWords& w : kFindingWords) {
    if (w.kind != finding.kind) continue;
    const std::string words =
        filled(finding.repaired ? w.repaired : w.found, finding);
    // The path is added after the placeholders are filled, so a % in a file name stays untouched.
    return w.whole_disk ? words : root + finding.path + words;
  }
  // A kind without a row in the table still shows where it was found.
  return root + finding.path;
}

// The head of the report: the label, when there is one, and the serial.
void report_volume(tools::Tool& tool, dos::Drive& disk) {
  // Read after the check, so a label changed by a repair shows as it now stands.
  std::string label = disk.volume_label().value;
  tool.say("\n");
  if (!label.empty()) tool.say(" Volume " + label + "\n");
  tool.say(" Volume Serial Number is " +
           tools::serial_text(disk.serial_number().value) + "\n\n");
}

// Hidden files, directories and bad sectors get a line only when there are some; the user files
// line appears even at zero.
void report_files(tools::Tool& tool, const dos::DiskCheck& c) {
  using tools::figure;
  tool.say(figure(c.total_bytes()) + " bytes total disk space\n");
  if (c.hidden_files > 0)
    tool.say(figure(c.hidden_bytes) + " bytes in " +
             std::to_string(c.hidden_files) + " hidden files\n");
  if (c.directories > 0)
    tool.say(figure(c.directory_bytes) + " bytes in " +
             std::to_string(c.directories) + " directories\n");
  tool.say(figure(c.user_bytes) + " bytes in " + std::to_string(c.user_files) +
           " user files\n");
  if (c.bad_bytes > 0)
    tool.say(figure(c.bad_bytes) + " bytes in bad sectors\n");
  tool.say(figure(c.free_bytes()) + " bytes available on disk\n\n");
}

void report_figures(tools::Tool& tool, const dos::DiskCheck& c) {
  using tools::figure;
  report_files(tool, c);
  tool.say(figure(c.cluster_bytes) + " bytes in each allocation unit\n");
  tool.say(figure(c.total_clusters) + " total allocation units on disk\n");
  tool.say(figure(c.free_clusters) + " available allocation units on disk\n\n");
  // Asks for 65535 paragraphs of 16 bytes, 1048560 bytes and so more than the 655360 of
  // conventional memory, to learn the largest free block from the answer. A largest of 36864
  // paragraphs prints as 589824 bytes.
  dos::Allocation probe = tool.dos().allocate(0xFFFF);
  tool.say(figure(655360) + " total bytes memory\n");
  tool.say(figure(uint32_t{probe.largest} * 16) + " bytes free\n");
}

// The findings, and what the repairs (or their absence) leave; returns
// how many findings remain unrepaired.
uint32_t report_findings(tools::Tool& tool, const tools::DriveArgument& drive,
                         const dos::DiskCheck& check, bool fix) {
  const std::string root = std::string(1, drive.letter()) + ":\\";
  const auto problems = static_cast<uint32_t>(check.findings.size());
  uint32_t repaired = 0;
  for (const dos::CheckFinding& f : check.findings) {
    tool.say(finding_text(root, f) + "\n");
    repaired += f.repaired ? 1 : 0;
  }
  if (problems > 0 && !fix)
    tool.say(
        "\nErrors found, F parameter not specified\n"
        "Corrections will not be written to disk\n");
  if (fix && problems > repaired)
    tool.say("\nSome entries could not be repaired; they are named above.\n");
  if (fix && !tool.files().is_diskette(drive.drive) && problems > repaired)
    tool.say("Repairs are made on diskettes only.\n");
  if (problems > 0) tool.say("\n");
  // Cannot wrap below zero, as each finding adds at most one to repaired.
  return problems - repaired;
}

}  // namespace

int main(int argc, char** argv) {
  tools::Tool tool(argc, argv);
  tool.answer_help(kUsage);
  tools::DriveArgument drive = tool.drive_argument();
  // "CHKDSK /F" has a switch where the drive would be, so it means the current drive, as does no
  // argument at all. Any other invalid first argument stays invalid for require_drive to turn
  // down. The empty test must come first, because the second half reads argument 0.
  if (tool.arguments().empty() ||
      (!drive.valid && tool.arguments()[0][0] == '/')) {
    drive.valid = true;
    drive.drive = tool.files().current_drive();
  }
  if (!tools::require_drive(tool, drive)) tool.finish(4);
  const bool fix = tool.has_switch("/F");
  dos::Drive& disk = tools::drive_of(tool, drive);
  // Reading the label tries the disk before the check. A failed read ends the run only if
  // say_disk_unusable returns true; otherwise the check goes ahead.
  if (const dos::Result<std::string> read = disk.volume_label();
      !read && tools::say_disk_unusable(tool, drive, read.error))
    tool.finish(4);
  // With /F the repairs happen in this call, so it comes before everything that is printed.
  const dos::DiskCheck check = disk.check(fix);
  report_volume(tool, disk);
  const uint32_t left = report_findings(tool, drive, check, fix);
  report_figures(tool, check);
  // Findings that were all repaired count as success: three found and three repaired give 0, three
  // found and two repaired give 1.
  tool.finish(left > 0 ? 1 : 0);
}

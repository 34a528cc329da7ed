// Free Disk Space: the free bytes of a drive with free conventional and
// expanded memory.
#include "diskmenu/disk_menu.h"

namespace diskmenu {
namespace {

constexpr char kBytesOnDrive[] = "   Bytes Available On Drive ";

// The disk line holds one blank, a figure of up to 10 digits, the label
// and the entry; a longer entry would not fit its slot.
constexpr size_t kLongestDrive =
    scriptrt::kSlotSize - 1 - 1 - 10 - (sizeof kBytesOnDrive - 1);

constexpr ScreenItem kFreeSpaceBar[] = {
    {"11", "31", "\\\\27[0m\\\\27[30;46m[Enter] To Cancel\\\\27[44;36;1m"},
};

}  // namespace

void DiskMenu::cmd_free_space() {
  command_head("32", "Free Disk Space");
  print_items(kDriveToCheck);
  print_items(kFreeSpaceBar);
  if (!typed_drive("8", "55", entry_text, kLongestDrive)) return;
  scriptrt::copy_text(entry_text, drive_text);
  scriptrt::to_upper(drive_text);

  clear_screen();
  for (int i = 0; i < 3; ++i) line_break();
  rt_.queries.disk_free(entry_text);
  rt_.queries.memory_free(memory_text);
  scriptrt::add_number(memory_text, "4544");
  rt_.queries.expanded_free(expanded_text);

  line_break();
  join(line_text, {" ", entry_text, kBytesOnDrive, drive_text});
  print(line_text);
  line_break();
  join(line_text, {"  ", memory_text, "  Bytes Of Conventional Memory Free"});
  print(line_text);
  line_break();
  join(line_text, {" ", expanded_text, "   Bytes Of LIM Expanded Memory Free"});
  print(line_text);
  line_break();
  line_break();
  continue_pause();
}

}  // namespace diskmenu

/*
 * Makes, converts and inspects partitioned disk images and VHD files, mostly by running host tools
 * through run_tool, where an exit status of 0 counts as success. The VHD code also handles the
 * footer's bytes itself: set_vhd_disk_type patches them with the same checksum that
 * layout_complaints verifies. LoopDevice and MountPoint hold a system resource and release it in
 * their destructors, so a mount on a loop device has to be declared after the device to be undone
 * first.
 */
#include "tests/support/disk_oracle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <numeric>

#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace testing_support {
namespace {

// Reads the most significant byte first: the bytes 01 02 with width 2 give 0x0102, which is 258.
// At most 8 bytes fit the result, and the caller keeps at + width inside bytes.
uint64_t big_endian(const std::vector<uint8_t>& bytes, size_t at,
                    size_t width) {
  uint64_t n = 0;
  for (size_t i = 0; i < width; ++i) n = n << 8 | bytes[at + i];
  return n;
}

// A VHD structure's checksum: the complement of its byte sum with the
// checksum's four bytes taken as zero.
uint32_t checksum_of(std::vector<uint8_t> bytes, size_t field) {
  // The vector came in by value, so clearing the field leaves the caller's structure as it was.
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(field), 4, 0);
  return ~std::accumulate(bytes.begin(), bytes.end(), 0u);
}

bool checksum_holds(const std::vector<uint8_t>& bytes, size_t field) {
  return static_cast<uint32_t>(big_endian(bytes, field, 4)) ==
         checksum_of(bytes, field);
}

void put_big_endian(std::vector<uint8_t>& bytes, size_t at, uint32_t n) {
  for (size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
}

uint64_t file_size(const std::string& file) {
  // Opening at the end makes tellg the size; a file that does not open counts as 0 bytes.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

// The footer and header as our own reading of the format has them.
std::string layout_complaints(const std::string& vhd) {
  const uint64_t size = file_size(vhd);
  if (size < 1024) return "too short for a VHD";
  const std::vector<uint8_t> footer = bytes_of(vhd, size - 512, 512);
  if (std::memcmp(footer.data(), "conectix", 8) != 0)
    return "no footer at the end";
  if (!checksum_holds(footer, 64)) return "the footer's checksum is wrong";
  // Only type 3, the dynamic disk, has its header and the footer's copy checked; other types are
  // done with the footer alone.
  if (big_endian(footer, 60, 4) != 3) return "";
  if (bytes_of(vhd, 0, 512) != footer)
    return "the footer's copy at the start differs";
  // The eight bytes at 16 in the footer say where in the file the dynamic header starts.
  const std::vector<uint8_t> header =
      bytes_of(vhd, big_endian(footer, 16, 8), 1024);
  if (std::memcmp(header.data(), "cxsparse", 8) != 0)
    return "no dynamic header";
  if (!checksum_holds(header, 36)) return "the header's checksum is wrong";
  return "";
}

}  // namespace

bool have_sfdisk() { return run_tool({"sfdisk", "--version"}).status == 0; }

bool have_qemu_img() { return run_tool({"qemu-img", "--version"}).status == 0; }

bool make_partitioned(const std::string& path, unsigned megabytes,
                      const std::string& script) {
  const std::string table = path + ".sfdisk";
  // The unnamed stream is closed at the end of this statement, so the whole script is on file
  // before sfdisk reads it.
  std::ofstream(table) << "label: dos\n" << script;
  // The shell is needed for the redirection. The names and the size arrive as $0, $1 and $2, so
  // spaces in a path do no harm.
  const ToolRun made =
      run_tool({"sh", "-c",
                "truncate -s \"$2\"M \"$0\" && sfdisk -q \"$0\" "
                "< \"$1\"",
                path, table, std::to_string(megabytes)});
  unlink(table.c_str());
  return made.status == 0;
}

bool mkfs_in(const std::string& disk, uint64_t first, uint64_t sectors,
             const std::vector<std::string>& mkfs_args) {
  std::vector<std::string> argv = {"mkfs.fat",
                                   "--offset=" + std::to_string(first)};
  argv.insert(argv.end(), mkfs_args.begin(), mkfs_args.end());
  // mkfs.fat takes its size in blocks of 1024 bytes but the offset in sectors: 8192 sectors become
  // 4096 here.
  argv.insert(argv.end(), {disk, std::to_string(sectors / 2)});
  return run_tool(argv).status == 0;
}

std::string volume_at(const std::string& disk, uint64_t first) {
  // mtools wants a byte offset after the @@, so sector 2048 becomes 1048576.
  return disk + "@@" + std::to_string(first * 512);
}

std::vector<uint8_t> bytes_of(const std::string& file, uint64_t offset,
                              uint64_t size) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()),
          static_cast<std::streamsize>(size));
  // Cut to what was really read: a range past the end gives fewer bytes, and a file that does not
  // open gives none.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::string extract(const std::string& file, uint64_t offset, uint64_t size,
                    const std::string& to) {
  write_image_bytes(to, bytes_of(file, offset, size));
  return to;
}

bool raw_to_vhd(const std::string& raw, const std::string& vhd,
                const std::string& subformat) {
  return run_tool({"qemu-img", "convert", "-f", "raw", "-O", "vpc", "-o",
                   "subformat=" + subformat, raw, vhd})
             .status == 0;
}

bool vhd_to_raw(const std::string& vhd, const std::string& raw) {
  return run_tool({"qemu-img", "convert", "-f", "vpc", "-O", "raw", vhd, raw})
             .status == 0;
}

bool set_vhd_disk_type(std::vector<uint8_t>& vhd, uint32_t type) {
  if (vhd.size() < 1024) return false;
  std::vector<uint8_t> footer(vhd.end() - 512, vhd.end());
  if (std::memcmp(footer.data(), "conectix", 8) != 0) return false;
  put_big_endian(footer, 60, type);
  // Must follow the new type, because the checksum covers that field too.
  put_big_endian(footer, 64, checksum_of(footer, 64));
  std::copy(footer.begin(), footer.end(), vhd.end() - 512);
  // A fixed VHD starts with disk data and has no copy there, so the start is overwritten only
  // where it already holds a footer.
  if (std::memcmp(vhd.data(), "conectix", 8) == 0)
    std::copy(footer.begin(), footer.end(), vhd.begin());
  return true;
}

std::string vhd_complaints(const std::string& vhd) {
  // qemu-img checks no VHD today; should it learn to, its word counts.
  const ToolRun check = run_tool({"qemu-img", "check", "-f", "vpc", vhd});
  // A format without checks also ends with a nonzero status; that one answer is told apart by its
  // text and is no complaint.
  if (check.status != 0 &&
      check.output.find("does not support checks") == std::string::npos)
    return "qemu-img check: " + check.output;
  const ToolRun info = run_tool({"qemu-img", "info", "-f", "vpc", vhd});
  if (info.status != 0) return "qemu-img info: " + info.output;
  return layout_complaints(vhd);
}

LoopDevice::LoopDevice(const std::string& file) {
  const ToolRun made = run_tool({"losetup", "--find", "--show", file});
  if (made.status != 0) return;
  path_ = made.output.substr(0, made.output.find('\n'));
}

LoopDevice::~LoopDevice() { detach(); }

void LoopDevice::detach() {
  if (!path_.empty()) run_tool({"losetup", "--detach", path_});
  // With the path empty, a second call does nothing, such as the destructor's after an early
  // detach.
  path_.clear();
}

MountPoint::MountPoint(const std::string& device, const std::string& folder)
    : folder_(folder) {
  // This also fails when the folder exists already, so nothing is mounted over a folder that was
  // there before.
  if (mkdir(folder.c_str(), 0700) != 0) return;
  mounted_ = run_tool({"mount", device, folder}).status == 0;
  // What the mount wrote is on the device before anyone compares it.
  if (mounted_) run_tool({"sync"});
}

MountPoint::~MountPoint() {
  if (mounted_) run_tool({"umount", folder_});
}

}  // namespace testing_support

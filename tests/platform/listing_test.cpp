// Folder listings: names and aliases kept per entry, through adds,
// removes, renames and rereads.
#include "platform/drives/host/listing.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::TempDir;

// Every live entry by host name, with its DOS name; every DOS name found
// again at its entry.
std::map<std::string, std::string> live(const Listing& listing) {
  std::map<std::string, std::string> names;
  for (size_t i = 0; i < listing.size(); ++i) {
    const ListedEntry e = listing.at(i);
    if (e.removed) continue;
    names[e.host_name] = display_name(e.dos_name);
    EXPECT_EQ(listing.find(e.dos_name), i) << e.host_name;
    EXPECT_EQ(listing.find_host(e.host_name), i) << e.host_name;
  }
  return names;
}

// Thousands of changes in any order leave every entry found by both its
// names, no DOS name given twice, and the names nobody touched as they
// were; a reread of the folder keeps them all.
TEST(Listing, ManyChangesKeepEveryNameFindable) {
  TempDir folder;
  for (int i = 0; i < 300; ++i)
    folder.write("File number " + std::to_string(i) + ".txt", "x");
  auto listing = Listing::read(folder.path(), nullptr);
  ASSERT_TRUE(listing);
  const std::map<std::string, std::string> first = live(*listing);
  ASSERT_EQ(first.size(), 300u);

  std::mt19937 random(5);
  std::map<std::string, bool> expected;  // host name: added since
  for (const auto& [host, dos] : first) expected[host] = false;
  for (int round = 0; round < 4000; ++round) {
    const std::string name = "n" + std::to_string(random() % 900) + ".dat";
    const auto index = listing->find_host(name);
    switch (random() % 3) {
      case 0:
        listing->add(name, EntryKind::File);
        expected.emplace(name, true);
        break;
      case 1:
        if (index) listing->remove(*index);
        expected.erase(name);
        break;
      default:
        if (!index) break;
        const std::string to = "r" + std::to_string(random() % 900) + ".dat";
        listing->rename(*index, to);
        expected.erase(name);
        expected[to] = true;
    }
  }
  const std::map<std::string, std::string> now = live(*listing);
  ASSERT_EQ(now.size(), expected.size());
  std::map<std::string, int> given;
  for (const auto& [host, dos] : now) {
    EXPECT_EQ(expected.count(host), 1u) << host;
    EXPECT_EQ(++given[dos], 1) << dos << " given twice";
    if (!expected[host] && first.count(host)) {
      EXPECT_EQ(dos, first.at(host)) << host;
    }
  }

  // The folder as the host has it, reread against this listing.
  folder.write("n1.dat", "x");
  auto again = Listing::read(folder.path(), listing.get());
  ASSERT_TRUE(again);
  const std::map<std::string, std::string> reread = live(*again);
  for (const auto& [host, dos] : first) EXPECT_EQ(reread.at(host), dos) << host;
  EXPECT_EQ(reread.size(), 301u);
}

}  // namespace
}  // namespace dos

/*
 * Checks the BIOS screen calls against the cells, cursor and beep count of a headless console. The
 * fixture builds a new console and BIOS for each test, so no cursor or colour carries over. Calls
 * go in through the BIOS object, and their effects are read from the screen it shares with the
 * console.
 */
#include "platform/bios/bios.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/console/console.h"
#include "platform/settings.h"

namespace bios {
namespace {

class BiosTest : public ::testing::Test {
 protected:
  BiosTest() {
    platform::Settings settings;
    settings.keys = "";
    console = console::Console::open(settings);
    bios = std::make_unique<Bios>(*console);
  }
  console::Screen& screen() { return console->screen(); }

  // Declared before bios, so it is destroyed after the object built on it.
  std::unique_ptr<console::Console> console;
  std::unique_ptr<Bios> bios;
};

TEST_F(BiosTest, TeletypeWritesInItsAttributeAndActsOnControls) {
  bios->set_cursor(0, 2, 78);
  bios->teletype('a', 0x4E);
  bios->teletype('b', 0x4E);  // column 80: on to the next row
  // The bell adds a beep but leaves cell and cursor alone, hence the blank expected at row 3,
  // column 0.
  bios->teletype(7, 0x4E);
  EXPECT_EQ(screen().at(2, 78).ch, 'a');
  EXPECT_EQ(screen().at(2, 79).attr, 0x4E);
  EXPECT_EQ(screen().row(), 3);
  EXPECT_EQ(screen().col(), 0);
  EXPECT_EQ(screen().beeps(), 1u);
  EXPECT_EQ(screen().at(3, 0).ch, ' ');
  // The escape byte is a glyph here: the BIOS knows no sequences.
  bios->teletype(27, 0x07);
  EXPECT_EQ(screen().at(3, 0).ch, 27);
}

TEST_F(BiosTest, SetCursorOnlyOnPageZero) {
  bios->set_cursor(0, 4, 9);
  bios->set_cursor(1, 20, 20);
  EXPECT_EQ(screen().row(), 4);
  EXPECT_EQ(screen().col(), 9);
  // Positions beyond the edge stop at the last row and column.
  bios->set_cursor(0, 200, 200);
  EXPECT_EQ(screen().row(), 24);
  EXPECT_EQ(screen().col(), 79);
}

TEST_F(BiosTest, SettingTheModeClearsInGreyOnBlackAndKeepsMode3) {
  EXPECT_EQ(bios->video_mode(), 3);
  screen().set_attribute(0x1B);
  bios->teletype('x', 0x1B);
  bios->set_video_mode(3);
  EXPECT_EQ(screen().at(0, 0).ch, ' ');
  EXPECT_EQ(screen().at(0, 0).attr, 0x07);
  EXPECT_EQ(screen().at(24, 79).attr, 0x07);
  EXPECT_EQ(screen().row(), 0);
  EXPECT_EQ(screen().col(), 0);
  EXPECT_EQ(screen().attribute(), 0x1B);  // ANSI's colours are not the BIOS's
  bios->set_video_mode(7);
  EXPECT_EQ(bios->video_mode(), 3);
}

}  // namespace
}  // namespace bios

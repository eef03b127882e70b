// The rule-image generator and the contact-sheet tool, run as a person would:
// a ramp rule is white on its left and black on its right; a sheet holds the
// pictures asked for in its grid, the first the old picture and the last the
// new one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/surface.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

int ToolRun(const std::string& tool, const std::string& arguments) {
  const std::string command = "'" + std::string(KIRU_TOOLS_DIR) + "/" + tool + "' " + arguments + " > /dev/null";
  return std::system(command.c_str());
}

TEST(TransitionTools, RuleImageAndContactSheet) {
  test::TempDir dir;
  const std::string rule = dir.path() + "/rule.png";
  ASSERT_EQ(ToolRun("make_rule_image", "'" + rule + "' ramp 64 48"), 0);
  Surface ramp;
  ASSERT_TRUE(test::SurfaceLoadHostFile(ramp, rule));
  ASSERT_EQ(ramp.Width, 64);
  ASSERT_EQ(ramp.Height, 48);
  EXPECT_EQ(ramp.ColorRow(10)[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(ramp.ColorRow(10)[63] & 0xFFFFFF, 0u);
  EXPECT_NE(ToolRun("make_rule_image", "'" + rule + "' zigzag"), 0);

  const std::string sheet = dir.path() + "/sheet.png";
  ASSERT_EQ(
      ToolRun("transition_sheet", "rule1 '" + sheet + "' --size 64 48 --frames 3 --columns 3 --rule '" + rule + "'"),
      0);
  Surface picture;
  ASSERT_TRUE(test::SurfaceLoadHostFile(picture, sheet));
  EXPECT_EQ(picture.Width, 3 * 64 + 4 * 4);
  EXPECT_EQ(picture.Height, 48 + 2 * 4);
  // The first picture is almost all old, the last all new: the pixel at the
  // right of each differs.
  EXPECT_NE(picture.ColorRow(20)[4 + 60] & 0xFFFFFF, picture.ColorRow(20)[4 + 2 * 68 + 60] & 0xFFFFFF);
  EXPECT_NE(ToolRun("transition_sheet", "33 '" + sheet + "'"), 0);
  EXPECT_NE(ToolRun("transition_sheet", "2"), 0);
}

}  // namespace
}  // namespace kiru

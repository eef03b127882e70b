// Loading image files: archives before the disk, the open-error and
// decode-error boxes with their answers, and the recorded names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/surface.h"
#include "platform/messagebox.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "shell/exit_status.h"
#include "support/archive_builder.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

std::vector<uint8_t> Bmp(uint32_t color) {
  test::BmpSpec spec;
  spec.width = 2;
  spec.height = 1;
  spec.bits = 24;
  spec.pixels = {color, color};
  return test::BmpEncode(spec);
}

class ImageLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentArchivesReset();
    MessageBoxRecordsTake();
  }
  void TearDown() override {
    MessageBoxAnswersSet("");
    ComponentArchivesReset();
  }
  test::TempDir dir_;
  test::ScopedCurrentDirectory cwd_{dir_.path()};
};

TEST_F(ImageLoad, ArchivesComeBeforeTheDisk) {
  dir_.Write("pic.bmp", Bmp(0x000000FF));
  ASSERT_TRUE(test::ArchiveWrite(dir_.Path("_s01.dat"), {{"pic.bmp", Bmp(0x00FF0000)}}));
  Surface s;
  ASSERT_TRUE(s.SurfaceLoad("pic.bmp"));
  EXPECT_EQ(s.ColorRow(0)[0], 0x00FF0000u);
  EXPECT_EQ(s.FileName, "pic.bmp");
  // Missing from the archives: the plain file, found without regard to case.
  dir_.Write("Other.BMP", Bmp(0x0000FF00));
  ASSERT_TRUE(s.SurfaceLoad("other.bmp"));
  EXPECT_EQ(s.ColorRow(0)[1], 0x0000FF00u);
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(ImageLoad, MissingFileAsksAndIgnoreFailsWithoutName) {
  MessageBoxAnswersSet("retry,ignore");
  Surface s;
  ASSERT_TRUE(s.SurfaceCreate(1, 1, 32));
  EXPECT_FALSE(s.SurfaceLoad("none.bmp"));
  EXPECT_EQ(s.Kind, kSurfaceEmpty);
  EXPECT_TRUE(s.FileName.empty());
  const auto boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 2u);  // Retry opens again, then Ignore
  EXPECT_EQ(boxes[0].caption, "File Access Error");
  EXPECT_EQ(boxes[0].text.rfind("filename:none.bmp\nerrorcode:2\n\nerrorcomment:", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(ImageLoad, UndecodableFileRetriesSilentlyThenAsks) {
  dir_.Write("bad.bmp", std::vector<uint8_t>{'B', 'M', 1, 2, 3});
  MessageBoxAnswersSet("retry,ignore");
  Surface s;
  EXPECT_FALSE(s.SurfaceLoad("bad.bmp"));
  EXPECT_EQ(s.Kind, kSurfaceEmpty);
  EXPECT_EQ(s.FileName, "bad.bmp");  // recorded although decoding failed
  const auto boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 2u);  // one box per answer, none for the silent repetition
  EXPECT_EQ(boxes[0].text,
            "filename:bad.bmp\nerrorcode:3e9\n\nerrorcomment: graphic format decode error(data broken or file read "
            "error)");
  // The guard is clear again: a good file loads without a box.
  dir_.Write("good.bmp", Bmp(5));
  EXPECT_TRUE(s.SurfaceLoad("good.bmp"));
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(ImageLoad, MaskLoad) {
  dir_.Write("c.bmp", Bmp(0x00102030));
  dir_.Write("m.bmp", Bmp(0x00FFFFFF));
  dir_.Write("junk.dat", std::vector<uint8_t>{'?', '?', '?', '?'});
  dir_.Write("broken.bmp", std::vector<uint8_t>{'B', 'M'});
  Surface s;
  EXPECT_FALSE(s.SurfaceMaskLoad(""));
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
  s.SurfaceLoadWithMask("c.bmp", "m.bmp");
  EXPECT_EQ(s.Kind, kSurfaceMasked);
  EXPECT_EQ(s.FileName, "c.bmp");
  EXPECT_EQ(s.MaskFileName, "m.bmp");
  EXPECT_EQ(s.MaskRow(0)[0], 0x00FFFFFFu);

  // An unknown format fails without recording the name; a broken mask shows
  // the mask code.
  Surface t;
  ASSERT_TRUE(t.SurfaceLoad("c.bmp"));
  MessageBoxAnswersSet("ignore,ignore");
  EXPECT_FALSE(t.SurfaceMaskLoad("junk.dat"));
  EXPECT_TRUE(t.MaskFileName.empty());
  EXPECT_FALSE(t.SurfaceMaskLoad("broken.bmp"));
  EXPECT_EQ(t.MaskFileName, "broken.bmp");
  const auto boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("errorcode:3ea\n"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[1].text.find("errorcode:3ea\n"), std::string::npos) << boxes[1].text;
  EXPECT_EQ(t.Kind, kSurfaceOpaque);  // the colour image stays
}

TEST_F(ImageLoad, GlobalFontLoaders) {
  dir_.Write("font.bmp", Bmp(0x00ABCDEF));
  GraphicFontLoad("font.bmp");
  OriginalFontLoad("font.bmp");
  EXPECT_EQ(GraphicFontSurface.ColorRow(0)[0], 0x00ABCDEFu);
  EXPECT_EQ(OriginalFontSurface.FileName, "font.bmp");
  GraphicFontSurface.SurfaceRelease();
  OriginalFontSurface.SurfaceRelease();
}

// The sample assets that tools/make_images writes all load, with their kinds.
TEST_F(ImageLoad, SampleAssetsLoad) {
  const std::string command = std::string(KIRU_TOOLS_DIR) + "/make_images samples " + dir_.path();
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct Case {
    const char* name;
    int32_t kind;
    int32_t groups;
  } cases[] = {
      {"gradient.bmp", kSurfaceOpaque, 0}, {"palette.bmp", kSurfaceOpaque, 0}, {"disc.png", kSurfaceMasked, 0},
      {"noise.png", kSurfaceOpaque, 0},    {"keyed.krg", kSurfaceColorKey, 1}, {"masked.krg", kSurfaceMasked, 0},
      {"petal.krg", kSurfaceMasked, 1},
  };
  for (const Case& c : cases) {
    Surface s;
    EXPECT_TRUE(s.SurfaceLoad(c.name)) << c.name;
    EXPECT_EQ(s.Kind, c.kind) << c.name;
    EXPECT_EQ(s.Cells.GroupCount(), c.groups) << c.name;
  }
  EXPECT_TRUE(MessageBoxRecordsTake().empty());
}

TEST_F(ImageLoad, AbortEndsTheGameInOrder) {
  // The load gives up (as Ignore would), and the game is asked to end with
  // the status of an abort, so that it saves and closes as after any quit.
  ExitStatusReset();
  ApplicationGet().QuitRequested = false;
  MessageBoxAnswersSet("abort,retry");
  Surface s;
  EXPECT_FALSE(s.SurfaceLoad("none.bmp"));
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);
  EXPECT_TRUE(ApplicationGet().QuitRequested);
  EXPECT_EQ(ExitStatusGet(), kExitAborted);
  ApplicationGet().QuitRequested = false;
  ExitStatusReset();
}

// Names that would lead out of the game folder are not found, with the
// usual box; names that stay inside it are read.
TEST_F(ImageLoad, NamesThatLeaveTheGameFolderAreNotFound) {
  dir_.Write("sub/in.bmp", Bmp(0x00112233));
  // A file beside the game folder, reached by ".." or by its full path.
  const std::string outside = dir_.path() + "-outside.bmp";
  const std::string besideName = outside.substr(outside.rfind('/') + 1);
  test::FixtureFileWrite(outside, Bmp(0x00445566));
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"sub\\in.bmp", true},
      {"sub\\..\\sub/in.bmp", true},
      {"../" + besideName, false},
      {"sub\\..\\..\\" + besideName, false},
      {outside, false},
      {"\\etc\\passwd", false},
      {"C:\\" + besideName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    EXPECT_EQ(s.SurfaceLoad(c.name), c.found);
    const std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
    if (c.found) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "File Access Error");
      EXPECT_EQ(boxes[0].text.rfind("filename:" + c.name + "\nerrorcode:2\n", 0), 0u) << boxes[0].text;
    }
  }
  std::remove(outside.c_str());
}

}  // namespace
}  // namespace kiru

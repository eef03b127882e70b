// Cursor files read from memory (every image depth, PNG images, the image
// the directory offers nearest to 32 x 32, animated cursors with their
// rates and sequence), files that are no cursor or are built to mislead the
// reader, and cursors made from them: an animated cursor steps through its
// frames on the main loop's timer while it is the one set.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/cursor_file.h"
#include "platform/messages.h"
#include "support/cursor_fixtures.h"
#include "support/image_fixtures.h"

namespace kiru {
namespace {

using test::AniSpec;
using test::CursorImageSpec;

// Colours are 0xAARRGGBB with alpha in the top byte. A clear pixel is zero in its colour bytes
// too, so tests that compare whole pixel lists also require the reader to give a hidden pixel no
// leftover colour.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kClear = 0x00000000u;

// A 32 x 32 picture: white on the left half with a black dot at (3, 2), a
// red dot at (5, 9) where the depth has room for a third colour, clear on
// the right half.
std::vector<uint32_t> Pattern(bool red) {
  // Rows run from the top, so pixel (x, y) is at y * 32 + x: the black dot at (3, 2) is index 67
  // and the red one at (5, 9) is index 293. The dots lie off every axis of symmetry, which makes a
  // flipped or mirrored picture compare unequal.
  std::vector<uint32_t> p(32 * 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) p[y * 32 + x] = x < 16 ? kWhite : kClear;
  }
  p[2 * 32 + 3] = kBlack;
  if (red) p[9 * 32 + 5] = kRed;
  return p;
}

// Uses EXPECT because gtest's ASSERT macros can only return from void functions. A failed parse is
// therefore recorded and the image still handed back.
CursorImage Parsed(const std::vector<uint8_t>& bytes) {
  CursorImage image;
  EXPECT_TRUE(CursorFileParse(bytes.data(), bytes.size(), image));
  return image;
}

// Besides giving the reader's answer, this holds it to a rule in each call: success comes with at
// least one frame, and refusal leaves no frame behind.
bool IsCursor(const std::vector<uint8_t>& bytes) {
  CursorImage image;
  const bool ok = CursorFileParse(bytes.data(), bytes.size(), image);
  EXPECT_EQ(ok, !image.frames.empty());
  return ok;
}

TEST(CursorFile, StillCursorsOfEveryDepthKeepTheirPixelsAndHotSpot) {
  const struct {
    int bits;  // 0: PNG
    // One bit per pixel has room for black and white only, so that case goes without the red dot.
    bool red;
  } cases[] = {{1, false}, {4, true}, {8, true}, {24, true}, {32, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    CursorImageSpec spec;
    spec.argb = Pattern(c.red);
    spec.hotX = 3;
    spec.hotY = 2;
    spec.bits = c.bits;
    const CursorImage image = Parsed(test::CursorFileEncode({spec}));
    ASSERT_EQ(image.frames.size(), 1u);
    // No steps is how a still cursor is told from an animated one.
    EXPECT_TRUE(image.steps.empty());
    const CursorFrame& f = image.frames[0];
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 32);
    EXPECT_EQ(f.hotX, 3);
    EXPECT_EQ(f.hotY, 2);
    EXPECT_EQ(f.pixels, spec.argb);
  }
}

TEST(CursorFile, AlphaMaskAndInvertedPixels) {
  // A 32-bit image with alpha keeps its partly transparent pixels.
  CursorImageSpec spec;
  spec.argb = Pattern(true);
  // A half transparent red in place of the opaque white at (0, 0). The comparison is exact, so the
  // colour must come back unscaled by its alpha.
  spec.argb[0] = 0x80FF0000u;
  EXPECT_EQ(Parsed(test::CursorFileEncode({spec})).frames[0].pixels, spec.argb);

  // Its alpha all zero, the mask says what shows.
  std::vector<uint8_t> noAlpha = test::CursorFileEncode({CursorImageSpec{32, 32, Pattern(true), 0, 0, 32}});
  // Directory header, one entry and bitmap header: 62 bytes, with no palette at 32 bits. Alpha is
  // the last of a pixel's four bytes, so the first one cleared is byte 65.
  const size_t colours = 6 + 16 + 40;
  for (size_t i = 0; i < 32 * 32; ++i) noAlpha[colours + 4 * i + 3] = 0;
  EXPECT_EQ(Parsed(noAlpha).frames[0].pixels, Pattern(true));

  // A masked pixel that is not black would be drawn inverted: it shows black.
  std::vector<uint8_t> mono = test::CursorFileEncode({CursorImageSpec{32, 32, Pattern(false), 0, 0, 1}});
  // After the 62 header bytes come two palette entries (8) and 32 colour rows of 4 bytes (128).
  // The mask rows follow bottom row first, so the picture's top row is the last of them, at byte
  // 322. The highest bit of its first byte is the leftmost pixel.
  const size_t maskTopRow = 6 + 16 + 40 + 2 * 4 + 32 * 4 + 31 * 4;
  mono[maskTopRow] |= 0x80;  // (0, 0), white
  std::vector<uint32_t> expected = Pattern(false);
  expected[0] = kBlack;
  EXPECT_EQ(Parsed(mono).frames[0].pixels, expected);
}

TEST(CursorFile, TheImageNearestTo32By32IsTakenAndIconsPointAtTheirCentre) {
  const auto solid = [](int32_t side, uint32_t argb, int32_t hot) {
    return CursorImageSpec{side, side, std::vector<uint32_t>(static_cast<size_t>(side) * side, argb), hot, hot, 32};
  };
  // The nearest image stands last and each has its own hot spot, so neither taking the first entry
  // nor pairing one image's pixels with another's hot spot would pass.
  const std::vector<CursorImageSpec> images = {solid(16, kBlack, 1), solid(48, kRed, 7), solid(32, kWhite, 5)};
  const CursorImage cursor = Parsed(test::CursorFileEncode(images));
  ASSERT_EQ(cursor.frames.size(), 1u);
  EXPECT_EQ(cursor.frames[0].width, 32);
  EXPECT_EQ(cursor.frames[0].pixels[0], kWhite);
  EXPECT_EQ(cursor.frames[0].hotX, 5);

  const CursorImage icon = Parsed(test::CursorFileEncode({solid(16, kRed, 0)}, 1));
  // The centre is 16 / 2 = 8; the hot spot of 0 given to the writer must not show through.
  EXPECT_EQ(icon.frames[0].hotX, 8);
  EXPECT_EQ(icon.frames[0].hotY, 8);
}

// A frame of an animation is a whole cursor file with its own hot spot, here (4, 6).
std::vector<uint8_t> Frame(uint32_t argb) { return test::CursorFileSolid(32, 32, argb, 4, 6); }

TEST(CursorFile, AnimatedCursorsFollowTheirRatesAndSequence) {
  // Each spec lists the frames, the rates, the sequence and the default rate. Rates count
  // sixtieths of a second and become whole milliseconds rounded down: 6 gives 6 * 1000 / 60 = 100,
  // and a rate of 0, taken as 1, gives 16.
  const struct {
    const char* name;
    AniSpec spec;
    std::vector<uint32_t> frames;
    std::vector<uint32_t> ms;
  } cases[] = {
      {"rates and a sequence",
       {{Frame(kRed), Frame(kWhite), Frame(kBlack)}, {6, 12, 3, 60}, {0, 2, 1, 2}, 6},
       {0, 2, 1, 2},
       {100, 200, 50, 1000}},
      {"the frames in order at the default rate", {{Frame(kRed), Frame(kWhite)}, {}, {}, 9}, {0, 1}, {150, 150}},
      {"a rate of 0 counts as one 1/60 s", {{Frame(kRed), Frame(kWhite)}, {0, 0}, {}, 6}, {0, 1}, {16, 16}},
      {"a rate list too short for the steps gives way to the default",
       {{Frame(kRed), Frame(kWhite)}, {30}, {}, 3},
       {0, 1},
       {50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CursorImage image = Parsed(test::AniFileEncode(c.spec));
    // Frames are stored once however often the sequence names them: the first case has three
    // frames but four steps. Stopping here on a mismatch also protects the index 1 below, which is
    // white in every case.
    ASSERT_EQ(image.frames.size(), c.spec.frames.size());
    EXPECT_EQ(image.frames[1].pixels[0], kWhite);
    EXPECT_EQ(image.frames[1].hotX, 4);
    EXPECT_EQ(image.frames[1].hotY, 6);
    ASSERT_EQ(image.steps.size(), c.frames.size());
    for (size_t i = 0; i < image.steps.size(); ++i) {
      EXPECT_EQ(image.steps[i].frame, c.frames[i]) << i;
      EXPECT_EQ(image.steps[i].ms, c.ms[i]) << i;
    }
  }
  // One frame shown for ever is a still cursor.
  const CursorImage still = Parsed(test::AniFileEncode({{Frame(kRed), Frame(kWhite)}, {}, {1, 1}, 6}));
  // Both steps name frame 1, so that frame alone is kept, moves to index 0 and needs no steps.
  ASSERT_EQ(still.frames.size(), 1u);
  EXPECT_EQ(still.frames[0].pixels[0], kWhite);
  EXPECT_TRUE(still.steps.empty());
}

// Writes the value lowest byte first, as these files store numbers. A write that would not fit
// changes nothing.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) return;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(CursorFile, FilesThatAreNoCursorOrMisleadTheReaderGiveNone) {
  // The two sound files that most cases below spoil in one place. They are shown to parse at the
  // end of the test, so a refusal comes from the change and not from the base.
  const std::vector<uint8_t> cur = test::CursorFileSolid(32, 32, kRed, 0, 0, 24);
  const AniSpec ani{{Frame(kRed), Frame(kWhite)}, {6, 6, 6}, {0, 1, 0}, 6};
  const std::vector<uint8_t> aniBytes = test::AniFileEncode(ani);
  // Offsets inside the files as the writers lay them out.
  constexpr size_t kEntry = 6;           // the first directory entry
  constexpr size_t kBitmap = 6 + 16;     // its image
  // The RIFF header takes 12 bytes and the chunk's name and length 8, so the data starts at 20 and
  // the chunk's length field is at 16, where two cases below write.
  constexpr size_t kAniHeader = 12 + 8;  // "anih" data
  const auto with = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    PutU32(b, at, v);
    return b;
  };
  const auto withU16 = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
    if (b.size() < at + 2) return b;
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  AniSpec noIcons = ani;
  noIcons.flags = 0;
  AniSpec outOfRange = ani;
  // Only frames 0 and 1 exist, so the 2 is one past the last.
  outOfRange.sequence = {0, 2, 1};
  AniSpec moreFramesThanGiven = ani;
  moreFramesThanGiven.frameCount = 3;
  AniSpec hugeCounts = ani;
  hugeCounts.frameCount = 0xFFFFFFFF;
  AniSpec hugeSteps = ani;
  hugeSteps.stepCount = 0x7FFFFFFF;
  AniSpec shortSequence = ani;
  shortSequence.stepCount = 4;
  // 200 frames of 256 x 256 in PNG take little room but too many pixels.
  AniSpec tooManyPixels;
  CursorImageSpec big{256, 256, std::vector<uint32_t>(256 * 256, kRed), 0, 0, 0};
  const std::vector<uint8_t> bigFrame = test::CursorFileEncode({big});
  // Together 200 * 65536 = 13,107,200 pixels, though each frame is within the 256 limit on its
  // own. Only a limit on the sum can refuse this file.
  tooManyPixels.frames.assign(200, bigFrame);

  // In a directory entry, offset 8 is the image's length and 12 its position; a position of
  // 0xFFFFFFF0 plus a length would wrap round in 32 bits. In the bitmap header, 4 is the width, 8
  // the height, 14 the bits per pixel and 16 the compression. The height counts colour and mask
  // rows together, so 32 rows are stored as 64, and -64 is the same picture stored top-down.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", {}},
      {"a bitmap file", test::BmpSolid(32, 32, 0xFF0000)},
      {"a PNG file", std::vector<uint8_t>(bigFrame.begin() + kBitmap, bigFrame.end())},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
      {"no images", withU16(cur, 4, 0)},
      {"an unknown directory type", withU16(cur, 2, 3)},
      {"more entries than the file holds", withU16(cur, 4, 0xFFFF)},
      {"an image past the end", with(cur, kEntry + 12, 0xFFFFFFF0u)},
      {"an image longer than the file", with(cur, kEntry + 8, 0x7FFFFFFF)},
      {"a bitmap header larger than its image", with(cur, kBitmap, 0x10000)},
      {"no width", with(cur, kBitmap + 4, 0)},
      {"wider than 256", with(cur, kBitmap + 4, 257)},
      {"a huge height", with(cur, kBitmap + 8, 0x40000000)},
      {"a top-down bitmap", with(cur, kBitmap + 8, static_cast<uint32_t>(-64))},
      {"16 bits per pixel", withU16(cur, kBitmap + 14, 16)},
      {"a compressed bitmap", with(cur, kBitmap + 16, 1)},
      {"an animation whose frames are no cursor files", test::AniFileEncode(noIcons)},
      {"a sequence naming a missing frame", test::AniFileEncode(outOfRange)},
      {"more frames named than given", test::AniFileEncode(moreFramesThanGiven)},
      {"a huge frame count", test::AniFileEncode(hugeCounts)},
      {"a huge step count", test::AniFileEncode(hugeSteps)},
      {"a sequence shorter than its steps", test::AniFileEncode(shortSequence)},
      {"a header chunk past the end", with(aniBytes, 16, 0xFFFFFF00u)},
      {"a header cut short", with(aniBytes, 16, 20)},
      {"no frames", with(aniBytes, kAniHeader + 4, 0)},
      {"frames with too many pixels together", test::AniFileEncode(tooManyPixels)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(IsCursor(c.bytes));
  }
  // Every file cut short is no cursor.
  for (const std::vector<uint8_t>* file : {&cur, &aniBytes}) {
    // Tries each length from 0 to one byte short of the whole, so even the last byte must be
    // missed. ASSERT stops at the first length that parses instead of reporting thousands.
    for (size_t n = 0; n < file->size(); ++n) {
      const std::vector<uint8_t> cut(file->begin(), file->begin() + static_cast<ptrdiff_t>(n));
      ASSERT_FALSE(IsCursor(cut)) << n;
    }
  }
  EXPECT_TRUE(IsCursor(cur));
  EXPECT_TRUE(IsCursor(aniBytes));
}

// ---- cursors -----------------------------------------------------------------

TEST(PlatformCursors, AnAnimatedCursorStepsOnTheMainLoopsTimerWhileItIsSet) {
  ASSERT_TRUE(PlatformInit());
  // Time moves only when the test advances this clock, which makes the millisecond edges below
  // exact. It is declared before the override so that it outlives it.
  VirtualClock clock(1000);
  ScopedClockOverride over(&clock);
  PlatformCursor* animated = PlatformCursorCreate(
      Parsed(test::AniFileEncode({{Frame(kRed), Frame(kWhite), Frame(kBlack)}, {6, 12, 3}, {2, 0, 1}, 6})));
  PlatformCursor* still = PlatformCursorCreate(Parsed(Frame(kRed)));
  ASSERT_NE(animated, nullptr);
  ASSERT_NE(still, nullptr);
  // An image without frames makes no cursor.
  EXPECT_EQ(PlatformCursorCreate(CursorImage{}), nullptr);

  CursorSet(animated);
  EXPECT_EQ(CursorCurrent(), animated);
  // The steps are frame 2 for 100 ms, frame 0 for 200 and frame 1 for 50, a round of 350. The
  // advances add up to 0, 99, 100, 299, 300, 350 and 450 ms, so they test both sides of the first
  // two changes and the wrap back to frame 2.
  const struct {
    uint32_t advance;
    uint32_t frame;
  } steps[] = {{0, 2}, {99, 2}, {1, 0}, {199, 0}, {1, 1}, {50, 2}, {100, 0}};
  for (const auto& s : steps) {
    clock.Advance(s.advance);
    // The timer fires from the message loop, so the frame is read only after a pump.
    MessagePump();
    EXPECT_EQ(CursorFrameShown(), s.frame) << "after " << s.advance;
  }
  // Setting it again (every pointer move does) does not start it over.
  clock.Advance(150);
  // Frame 0 came up at 450 ms and is due until 650. At 600 a restart would show frame 2, the first
  // of the sequence; instead frame 0 stays, and the last 50 ms bring frame 1 on time.
  CursorSet(animated);
  MessagePump();
  EXPECT_EQ(CursorFrameShown(), 0u);
  clock.Advance(50);
  MessagePump();
  EXPECT_EQ(CursorFrameShown(), 1u);

  CursorSet(still);
  clock.Advance(1000);
  MessagePump();
  EXPECT_EQ(CursorCurrent(), still);
  // A still cursor shows frame 0 however much time passes, so the animation's timer no longer has
  // a say.
  EXPECT_EQ(CursorFrameShown(), 0u);
  CursorSet(nullptr);
  EXPECT_EQ(CursorCurrent(), nullptr);
}

}  // namespace
}  // namespace kiru

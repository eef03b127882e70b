// Layer save records: the exact bytes of a layer and its sprite slots, a
// write-read-write round trip that gives the same bytes, the rules for the
// image and its kind on reading, a shorter record read over the layer as it
// is, and damaged records that load what lies inside the file.
#include "graphics/layer_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/sprite.h"
#include "platform/byte_order.h"
#include "support/image_fixtures.h"
#include "support/scene_fixtures.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

// The record goes after this many bytes of something else, so that every
// offset in it is a file offset.
constexpr size_t kLead = 64;

// Returns the lead bytes followed by the record, because LayerSaveWrite appends to the vector it
// is given. Tests therefore add kLead to each offset inside the record, while offsets stored in
// the record already count from the start of the file.
std::vector<uint8_t> Written(const LayerList& list, const GraphicLayer& layer) {
  std::vector<uint8_t> file(kLead, 0xEE);
  LayerSaveWrite(&list, layer, file);
  return file;
}

// Takes an offset from the start of the file, not from the record; the caller keeps all four bytes
// inside the vector.
uint32_t U32(const std::vector<uint8_t>& file, size_t at) { return LeU32At(file.data() + at); }

// Parses the one record at kLead with a fresh budget of the file's size, so calls don't affect
// each other. The end is handed out through next even when the parse fails, and the return value
// alone tells whether the record was taken.
bool Parse(const std::vector<uint8_t>& file, LayerSaveData& out, uint64_t* next = nullptr) {
  uint64_t end = 0;
  FileImageBudget budget(file.size());
  const bool taken = LayerSaveParse(file, kLead, out, end, budget);
  if (next != nullptr) *next = end;
  return taken;
}

TEST(LayerSaveTest, AnEmptyLayerIsItsRecordAlone) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 10);
  const std::vector<uint8_t> file = Written(list, *layer);
  // The fixed part of a record is 280 bytes, and with no sprites, image name or text nothing
  // follows it.
  ASSERT_EQ(file.size(), kLead + 280);
  // Every byte: a new layer has TextColor 0xFFFFFF and shadow and border -1.
  std::vector<uint8_t> want(280, 0);
  LeU32Put(want.data() + 0, 280);
  // Where the next record would start, as a file offset: 64 + 280 = 344. A writer that counted
  // from the record would store 280 here and fail.
  LeU32Put(want.data() + 4, kLead + 280);
  LeU32Put(want.data() + 8, 10);
  LeU32Put(want.data() + 48, 0xFFFFFF);
  // The offset of the sprite records is stored even when there are none; it then equals the end of
  // the record, 344.
  LeU32Put(want.data() + 108, kLead + 280);
  LeU32Put(want.data() + 128, 0xFFFFFFFF);
  LeU32Put(want.data() + 132, 0xFFFFFFFF);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + kLead, file.end()), want);
}

TEST(LayerSaveTest, AnEmptySlotIsAZeroRecordAndMakesNoSprite) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 3);
  // Slots are filled by hand instead of through LayerSpriteAdd so that slot 1 stays null between
  // two used ones.
  for (int slot : {0, 2}) {
    layer->Sprites[slot] = std::make_unique<Sprite>();
    layer->Sprites[slot]->Kind = kSpriteLineBreak;
    // X becomes 1 for slot 0 and 3 for slot 2, which tells the two apart after the read moves
    // them.
    layer->Sprites[slot]->X = slot + 1;
    layer->Sprites[slot]->Owner = layer;
  }
  // The count covers slots, the empty one included, so the writer puts out three sprite records.
  layer->SpriteCount = 3;
  const std::vector<uint8_t> file = Written(list, *layer);
  ASSERT_EQ(file.size(), kLead + 280 + 3 * 120);
  EXPECT_EQ(U32(file, kLead + 108), kLead + 280);
  EXPECT_EQ(U32(file, kLead + 112), 3u);
  // The record of slot 1 starts at 64 + 280 + 120 = 464. It still carries its size of 120, since a
  // reader steps from one sprite record to the next by that word.
  const size_t middle = kLead + 280 + 120;
  EXPECT_EQ(U32(file, middle), 120u);
  for (size_t i = 4; i < 120; ++i) ASSERT_EQ(file[middle + i], 0) << i;
  EXPECT_EQ(U32(file, middle - 120 + 8), static_cast<uint32_t>(kSpriteLineBreak));

  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  LayerList other;
  GraphicLayer* restored = LayerCreate(other, 3);
  LayerSaveRead(other, *restored, data);
  // Reading closes the gap: three records give two sprites, and the one from slot 2 lands in slot
  // 1.
  ASSERT_EQ(restored->SpriteCount, 2);
  EXPECT_EQ(restored->Sprites[0]->X, 1);
  EXPECT_EQ(restored->Sprites[1]->X, 3);
}

// A layer with every stored field set, and sprites of every kind that comes
// back with its fields.
void SceneFill(LayerList& list) {
  // The source of the layer-image sprite below. It has no sprites or image name, so its record is
  // exactly 280 bytes, and it comes ahead of layer 7 in the list.
  GraphicLayer* source = LayerCreate(list, -4);
  GraphicLayer* l = LayerCreate(list, 7);
  // The fraction tells truncation from rounding down: -12.75 comes back as -12, where a floor
  // would give -13.
  l->X = -12.75;
  l->Y = 1e6 + 0.5;
  l->Visible = 1;
  l->FontSlot = 9;
  l->TextColor = 0x102030;
  l->TextStyle = 3;
  l->ShadowColor = 0x405060;
  l->BorderColor = INT32_MIN;
  l->CursorX = 11;
  l->CursorY = -22;
  l->TextRect = {1, 2, 300, 400};
  l->KeyWaitIconX = 5;
  l->KeyWaitIconY = 6;
  l->KeyWaitIconType = 2;
  l->Transmittance = 250.9;
  l->HistoryRecorded = 1;
  l->ScrollMode = 2;
  // Neither 0.1 nor -1/3 is exact in binary, and -2.5e300 below doesn't fit a float, so these
  // rates survive the round trip only if they are stored as full doubles.
  l->ScrollVX = 0.1;
  l->ScrollVY = -1.0 / 3.0;
  l->Scaled = 1;
  l->ScaleX = 1.25;
  l->ScaleY = 0.000123;
  l->ScaleCenterX = 17;
  l->ScaleCenterY = -18;
  l->ScaleAnimating = 1;
  l->ScaleRateX = 1e-9;
  l->ScaleRateY = -2.5e300;
  l->ScaleTargetX = 3.0;
  l->ScaleTargetY = 4.0;
  l->Angle = 1999.999;
  l->RotateCenterX = 40;
  l->RotateCenterY = 41;
  l->RotateMode = 1;
  l->RotateRate = 0.0625;
  l->RotateTarget = 1000;

  // Runs fill first and then sets the shared fields, so fill should set only what belongs to its
  // kind. Most shared values derive from the kind, such as X = 3 * kind and Y = -kind, so that
  // swapped fields or sprites show up in the bytes. LayerSpriteAdd takes over the sprite.
  auto add = [l](int32_t kind, const std::function<void(Sprite&)>& fill) {
    auto s = std::make_unique<Sprite>();
    fill(*s);
    s->Kind = kind;
    s->Visible = 1;
    s->X = 3 * kind;
    s->Y = -kind;
    s->W = 10 + kind;
    s->H = 20 + kind;
    s->SourceRect = {kind, 2 * kind, 3 * kind, 4 * kind};
    s->AnimMode = kind + 100;
    s->TextColor = 0xABCDEF;
    s->TextStyle = 2;
    s->ShadowColor = 1;
    s->BorderColor = 2;
    s->Sequence = kind * 7;
    s->ScriptNumber = 1000 + kind;
    s->Numbered = kind % 2;
    LayerSpriteAdd(*l, std::move(s));
  };
  add(kSpriteLayerImage, [source](Sprite& s) {
    // The sprite points at the other layer's image. A pointer can't be stored, so the record names
    // the source layer by number and the read looks it up again.
    s.Surface = &source->Image;
    s.Character = 0;
    s.Cells = {test::ShowCell(0, 0, 4, 4, 30), test::JumpCell(0)};
    s.CellIndex = 1;
    s.CellTime = 12;
  });
  add(kSpriteTextGlyph, [](Sprite& s) {
    s.Text = std::string("\x82\xa0 choice");
    s.FontSlot = 2;
  });
  // Same kind as the sprite before, but with a character code in place of a text, so both forms of
  // a glyph sprite are written.
  add(kSpriteTextGlyph, [](Sprite& s) {
    s.CharCode[0] = 0x82;
    s.CharCode[1] = 0xa0;
    s.FontSlot = 0;
  });
  add(kSpriteOriginalFont, [](Sprite& s) { s.FontSlot = 77; });
  add(kSpriteGraphicFont, [](Sprite& s) { s.FontSlot = 5; });
  add(kSpriteLineBreak, [](Sprite&) {});
}

TEST(LayerSaveTest, WrittenReadAndWrittenAgainGivesTheSameBytes) {
  LayerList list;
  SceneFill(list);
  std::vector<uint8_t> first(kLead, 0xEE);
  for (const GraphicLayer* l = list.Head; l; l = l->Next) LayerSaveWrite(&list, *l, first);

  LayerList other;
  std::vector<uint8_t> second(kLead, 0xEE);
  uint64_t at = kLead;
  // Follows the chain as a loader would: each parse yields the offset of the next record, until
  // that offset reaches the end of the file.
  while (at < first.size()) {
    LayerSaveData data;
    uint64_t end = 0;
    FileImageBudget budget(first.size());
    ASSERT_TRUE(LayerSaveParse(first, at, data, end, budget));
    // Looked up before creating, because LayerSaveRead can itself make a layer when a sprite's
    // source is absent.
    GraphicLayer* layer = LayerFind(other, data.Number);
    if (layer == nullptr) layer = LayerCreate(other, data.Number);
    LayerSaveRead(other, *layer, data);
    at = end;
  }
  for (const GraphicLayer* l = other.Head; l; l = l->Next) LayerSaveWrite(&other, *l, second);
  // The bytes agree although the restored layers differ from the originals: fractions of positions
  // and transmittance are already gone in the first write, so the second write has nothing more to
  // lose.
  EXPECT_EQ(second, first);

  const GraphicLayer* restored = LayerFind(other, 7);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->X, -12.0);  // positions as whole numbers
  EXPECT_EQ(restored->Transmittance, 250.0);
  // Layer 7's record starts at 64 + 280, right behind the bare record of layer -4.
  EXPECT_EQ(std::memcmp(restored->SaveRecord, first.data() + kLead + 280, 280), 0);  // the stored record
  ASSERT_EQ(restored->SpriteCount, 6);
  // The pointer must lead to layer -4 of the list being read into, not to the layer it was saved
  // from.
  EXPECT_EQ(restored->Sprites[0]->Surface, &LayerFind(other, -4)->Image);
  EXPECT_EQ(restored->Sprites[0]->Cells.size(), 2u);
  EXPECT_EQ(restored->Sprites[1]->Text, std::string("\x82\xa0 choice"));
  EXPECT_FALSE(restored->Sprites[2]->Text.has_value());  // a single glyph comes back from its character
}

TEST(LayerSaveTest, ARunningFadeComesBackFinished) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  layer->Transmittance = 100;
  layer->FadeRate = 2;
  layer->FadeTarget = 1000;
  const std::vector<uint8_t> file = Written(list, *layer);
  // The word at 116 holds the fade's target of 1000, not the 100 the layer shows at the moment of
  // saving.
  EXPECT_EQ(U32(file, kLead + 116), 1000u);
  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  // Read over the very layer whose fade is still running, so the zero rate and target below prove
  // that the read clears them.
  LayerSaveRead(list, *layer, data);
  EXPECT_EQ(layer->Transmittance, 1000);
  EXPECT_EQ(layer->FadeRate, 0);
  EXPECT_EQ(layer->FadeTarget, 0);
}

// An older writer's shorter record: the fields past it keep what the layer
// has when it is read.
TEST(LayerSaveTest, AShorterRecordLeavesTheFieldsPastItAsTheLayerHasThem) {
  LayerList list;
  GraphicLayer* saved = LayerCreate(list, 1);
  saved->CursorX = 7;
  saved->ScrollVX = 0.5;
  saved->Scaled = 1;
  saved->ScaleX = 2.0;
  saved->RotateTarget = 5;
  std::vector<uint8_t> file = Written(list, *saved);
  // Only the size word changes. The saved Scaled and ScaleX values are still in the file behind
  // byte 160, and the read must not pick them up.
  LeU32Put(file.data() + kLead, 160);  // up to ScrollVY; Scaled is at 160
  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));

  GraphicLayer* layer = LayerCreate(list, 2);
  // Each value differs from the saved one, so every check below shows whether the field came from
  // the record or stayed.
  layer->CursorX = 1;
  layer->Scaled = 0;
  layer->ScaleX = 3.0;
  layer->Angle = 250;
  layer->RotateTarget = 9;
  LayerSaveRead(list, *layer, data);
  EXPECT_EQ(layer->CursorX, 7);
  EXPECT_EQ(layer->ScrollVX, 0.5);
  EXPECT_EQ(layer->Scaled, 0);
  EXPECT_EQ(layer->ScaleX, 3.0);
  EXPECT_EQ(layer->Angle, 250);
  EXPECT_EQ(layer->RotateTarget, 9);
}

// The image: kept when the same files show untransformed, loaded again
// otherwise; the stored kind wins when the planes allow it.
TEST(LayerSaveTest, TheImageIsKeptOrLoadedAgain) {
  test::TempDir dir;
  test::PngSpec png;
  png.width = 2;
  png.height = 2;
  // Colour type 6 is RGB with alpha, so each pixel takes four samples. The second pixel has alpha
  // 128, and the picture loads as colour and mask.
  png.color_type = 6;
  png.samples = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255};
  dir.Write("a.png", test::PngEncode(png));
  // The record keeps the bare name "a.png", which is found through the current directory when the
  // image is loaded again.
  test::ScopedCurrentDirectory cd(dir.path());

  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  ASSERT_TRUE(LayerImageLoad(*layer, "a.png"));
  ASSERT_EQ(layer->Image.Kind, kSurfaceMasked);
  // Loading gives kSurfaceMasked, so an additive kind after a read can only have come from the
  // record.
  layer->Image.Kind = kSurfaceAdditive;
  LayerSaveData data;
  ASSERT_TRUE(Parse(Written(list, *layer), data));
  ASSERT_EQ(data.ImageName, std::string("a.png"));

  // A mark in the picture tells a kept image from one loaded again.
  constexpr uint32_t kMark = 0x00123456;
  layer->Image.ColorBits[0] = kMark;
  // Set back so that the additive kind expected below isn't simply left over from before the save.
  layer->Image.Kind = kSurfaceMasked;
  LayerSaveRead(list, *layer, data);
  EXPECT_EQ(layer->Image.ColorBits[0], kMark) << "the same file, untransformed: not loaded again";
  EXPECT_EQ(layer->Image.Kind, kSurfaceAdditive);

  // This layer has no image yet, so the read has to load the file and then apply the stored kind.
  GraphicLayer* other = LayerCreate(list, 2);
  LayerSaveRead(list, *other, data);
  EXPECT_EQ(other->Image.Width, 2);
  EXPECT_EQ(other->Image.Kind, kSurfaceAdditive) << "loaded as colour and mask, stored additive";

  // The record holds angle 0, so the choice to load again depends on the layer's angle before the
  // read overwrites it.
  layer->Angle = 500;  // rotated now: loaded again
  LayerSaveRead(list, *layer, data);
  EXPECT_NE(layer->Image.ColorBits[0], kMark);
  EXPECT_EQ(layer->Angle, 0);
}

// The stored kind wins over the kind the image has, except a kind that
// would draw a plane the image lacks: the image keeps its own.
TEST(LayerSaveTest, TheStoredImageKindWinsUnlessItDrawsAMissingPlane) {
  // The planes the layer's image holds before the read.
  enum Planes { kNone, kColor, kColorAndMask };
  struct Case {
    Planes planes;
    int32_t stored, kind;
  };
  // Masked, additive and subtractive need a mask, and opaque needs colour. When the plane is
  // missing, the image keeps the kind it had: opaque with colour alone, empty with no planes.
  // Kinds that need no missing plane are taken as stored, even the sepia filter on an image
  // without planes.
  const Case cases[] = {
      {kColorAndMask, kSurfaceEmpty, kSurfaceEmpty},
      {kColorAndMask, kSurfaceOpaque, kSurfaceOpaque},
      {kColorAndMask, kSurfaceColorKey, kSurfaceColorKey},
      {kColorAndMask, kSurfaceAdditive, kSurfaceAdditive},
      {kColorAndMask, kSurfaceFilterGrey, kSurfaceFilterGrey},
      {kColorAndMask, 6, 6},  // a kind nothing draws
      {kColor, kSurfaceEmpty, kSurfaceEmpty},
      {kColor, kSurfaceColorKey, kSurfaceColorKey},
      {kColor, kSurfaceMasked, kSurfaceOpaque},
      {kColor, kSurfaceAdditive, kSurfaceOpaque},
      {kColor, kSurfaceSubtractive, kSurfaceOpaque},
      {kNone, kSurfaceOpaque, kSurfaceEmpty},
      {kNone, kSurfaceMasked, kSurfaceEmpty},
      {kNone, kSurfaceFilterSepia, kSurfaceFilterSepia},
  };
  LayerList list;
  const std::vector<uint8_t> file = Written(list, *LayerCreate(list, 1));  // no image name: nothing is loaded
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.planes << " " << c.stored);
    LayerSaveData data;
    ASSERT_TRUE(Parse(file, data));
    // Patches the parsed copy of the record at the image kind, offset 12, so one written file
    // serves all cases.
    LeU32Put(data.Record + 12, static_cast<uint32_t>(c.stored));
    GraphicLayer* layer = LayerCreate(list, 2);
    if (c.planes != kNone) test::SolidFill(layer->Image, 2, 2, 0x123456);
    if (c.planes == kColorAndMask) test::MaskAdd(layer->Image, 0, kSurfaceMasked);
    LayerSaveRead(list, *layer, data);
    EXPECT_EQ(layer->Image.Kind, c.kind);
    EXPECT_EQ(layer->Image.HasColor(), c.planes != kNone) << "the image stays";
    // The next case creates layer 2 anew and so starts without planes from this one.
    LayerDelete(list, 2);
  }
}

TEST(LayerSaveTest, AKindOneSpriteWithoutItsSourceLayerMakesAnEmptyHiddenOne) {
  LayerList list;
  GraphicLayer* gone = LayerCreate(list, 5);
  GraphicLayer* layer = LayerCreate(list, 1);
  auto s = std::make_unique<Sprite>();
  s->Kind = kSpriteLayerImage;
  s->Surface = &gone->Image;
  LayerSpriteAdd(*layer, std::move(s));
  // Deleted before the write, so no layer in the list has the sprite's surface as its image and
  // the writer stores -1 as the source number.
  LayerDelete(list, 5);
  const std::vector<uint8_t> file = Written(list, *layer);
  EXPECT_EQ(LeI32At(file.data() + kLead + 280 + 52), -1);
  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  LayerSaveRead(list, *layer, data);
  // The read makes the missing source under the stored number, -1, and keeps it hidden, so the
  // sprite still has a surface to point at.
  const GraphicLayer* made = LayerFind(list, -1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Visible, 0);
  EXPECT_EQ(layer->Sprites[0]->Surface, &made->Image);
}

// Each damage alone: the record loads what lies inside the file, and what
// does not is absent; nothing is read beyond the file.
TEST(LayerSaveTest, DamagedRecordsLoadWhatLiesInsideTheFile) {
  LayerList list;
  SceneFill(list);
  // Only layer 7 is written, so its record sits at kLead and its end is the end of the file.
  const GraphicLayer* layer = LayerFind(list, 7);
  const std::vector<uint8_t> good = Written(list, *layer);
  const size_t record = kLead;
  const size_t sprites = U32(good, record + 108);
  // Holds for the undamaged file, where each sprite record is 120 bytes; a damaged size word moves
  // the reader's walk but not these positions.
  auto spriteAt = [sprites](int slot) { return sprites + 120 * static_cast<size_t>(slot); };
  // A sprite record stores its cells as an offset at 112 and a byte count at 116. Each cell takes
  // 32 bytes, so a count of 63 leaves one whole cell, and the second cell starts at cells + 32.
  const size_t cells = U32(good, spriteAt(0) + 112);
  // The text's offset is at 84 and its length, with the NUL, at 88.
  const size_t text = U32(good, spriteAt(1) + 84);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool chained;  // the chain goes on at the stored end
    std::function<void(const GraphicLayer&)> check;
  };
  // Gives -1 for an empty slot, so a hole shows up as a mismatch instead of a null access.
  auto kinds = [](const GraphicLayer& l) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < l.SpriteCount; ++i) out.push_back(l.Sprites[i] ? l.Sprites[i]->Kind : -1);
    return out;
  };
  const std::vector<int32_t> all = {kSpriteLayerImage,   kSpriteTextGlyph,   kSpriteTextGlyph,
                                    kSpriteOriginalFont, kSpriteGraphicFont, kSpriteLineBreak};
  const Case cases[] = {
      {"record size past the file", [&](auto& f) { LeU32Put(&f[record], 100000); }, false,
       [&](const GraphicLayer& l) { EXPECT_EQ(kinds(l), all); }},
      {"a record of its size word alone", [&](auto& f) { LeU32Put(&f[record], 4); }, false,
       [&](const GraphicLayer& l) {
         EXPECT_EQ(l.FontSlot, 0) << "past the record: the layer's own";
         // The sprite count at 112 lies past the 4 bytes too and reads as zero.
         EXPECT_EQ(l.SpriteCount, 0);
       }},
      {"end before the record's end", [&](auto& f) { LeU32Put(&f[record + 4], record + 100); }, false,
       [&](const GraphicLayer& l) { EXPECT_EQ(kinds(l), all); }},
      {"image kind no image has", [&](auto& f) { LeU32Put(&f[record + 12], 6); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.Image.Kind, 6); }},
      {"layer font slot 10", [&](auto& f) { LeU32Put(&f[record + 44], 10); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.FontSlot, 10); }},
      {"sprite count -1", [&](auto& f) { LeU32Put(&f[record + 112], 0xFFFFFFFF); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.SpriteCount, 0); }},
      {"sprites past the file", [&](auto& f) { LeU32Put(&f[record + 112], 1001); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(kinds(l), all); }},
      {"sprite record size 0: every slot reads it", [&](auto& f) { LeU32Put(&f[spriteAt(0)], 0); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.SpriteCount, 0); }},
      {"a longer sprite record: the walk steps over what follows", [&](auto& f) { LeU32Put(&f[spriteAt(1)], 240); },
       true,
       [&](const GraphicLayer& l) {
         // Slot 1 claims 240 bytes, so the walk goes from 120 to 360 and skips the old slot 2.
         // Five of the six sprites remain, and the sixth step adds none.
         ASSERT_EQ(l.SpriteCount, 5);
         EXPECT_EQ(l.Sprites[2]->Kind, kSpriteOriginalFont);
       }},
      // Its glyph number (at 64) lies past it; the walk goes on inside it, at
      // a size word of 0 that the last two slots read again.
      {"a shorter sprite record: zero past it", [&](auto& f) { LeU32Put(&f[spriteAt(3)], 60); }, true,
       [&](const GraphicLayer& l) {
         ASSERT_EQ(l.SpriteCount, 4);
         EXPECT_EQ(l.Sprites[3]->Kind, kSpriteOriginalFont);
         // The 77 stored at offset 64 is outside the 60 bytes the record now claims.
         EXPECT_EQ(l.Sprites[3]->FontSlot, 0);
       }},
      {"sprite kind 2", [&](auto& f) { LeU32Put(&f[spriteAt(5) + 8], 2); }, true,
       [&](const GraphicLayer& l) {
         // An unknown kind still makes a sprite and keeps its number, unlike kind 0, which leaves
         // the slot out.
         ASSERT_EQ(l.SpriteCount, 6);
         EXPECT_EQ(l.Sprites[5]->Kind, 2);
         EXPECT_EQ(l.Sprites[5]->Surface, nullptr);
       }},
      {"glyph font slot 10", [&](auto& f) { LeU32Put(&f[spriteAt(1) + 64], 10); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.Sprites[1]->FontSlot, 10); }},
      {"text without its NUL", [&](auto& f) { f[text + U32(good, spriteAt(1) + 88) - 1] = 'x'; }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.Sprites[1]->Text, std::string("\x82\xa0 choicex")); }},
      {"text outside the file", [&](auto& f) { LeU32Put(&f[spriteAt(1) + 84], f.size() - 2); }, true,
       [&](const GraphicLayer& l) { EXPECT_FALSE(l.Sprites[1]->Text.has_value()); }},
      {"image name outside the file",
       [&](auto& f) {
         // Two bytes starting at the last byte of the file reach one byte past its end, the
         // smallest overrun there is.
         LeU32Put(&f[record + 92], f.size() - 1);
         LeU32Put(&f[record + 96], 2);
       },
       true, [&](const GraphicLayer& l) { EXPECT_EQ(l.Image.FileName, ""); }},
      {"cells not whole records", [&](auto& f) { LeU32Put(&f[spriteAt(0) + 116], 63); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.Sprites[0]->Cells.size(), 1u); }},
      {"cell index past the cells", [&](auto& f) { LeU32Put(&f[spriteAt(0) + 76], 2); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.Sprites[0]->CellIndex, 2); }},
      {"jump past the cells", [&](auto& f) { LeU32Put(&f[cells + 32], 2); }, true,
       [&](const GraphicLayer& l) { EXPECT_EQ(l.Sprites[0]->Cells[1].X, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy, so that no damage carries over into the next case.
    std::vector<uint8_t> file = good;
    c.damage(file);
    LayerSaveData data;
    uint64_t next = 0;
    ASSERT_TRUE(Parse(file, data, &next));
    // The record is taken either way; a next of 0 means that its size or end can't be relied on to
    // find another record. Otherwise the end is the file's size, since no record follows.
    EXPECT_EQ(next, c.chained ? file.size() : 0u);
    LayerList other;
    // The file doesn't contain layer -4, so it is made here for the sprite in slot 0 to find its
    // source.
    LayerCreate(other, -4);
    GraphicLayer* restored = LayerCreate(other, 7);
    LayerSaveRead(other, *restored, data);
    c.check(*restored);
  }
  // A record that does not lie inside the file is absent.
  std::vector<uint8_t> cut(good.begin(), good.begin() + kLead + 100);
  // Here only 100 of the 280 fixed bytes exist. The case with a size of 100000 is still taken
  // because all 280 are in the file and only the claimed size runs past it.
  LayerSaveData data;
  EXPECT_FALSE(Parse(cut, data));
}

}  // namespace
}  // namespace kiru

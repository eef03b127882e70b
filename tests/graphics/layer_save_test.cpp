// Layer save records: the exact bytes of a layer and its sprite slots, a
// write-read-write round trip that gives the same bytes, the rules for the
// image on reading, and the checks a damaged record fails.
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

std::vector<uint8_t> Written(const LayerList& list, const GraphicLayer& layer) {
  std::vector<uint8_t> file(kLead, 0xEE);
  LayerSaveWrite(&list, layer, file);
  return file;
}

uint32_t U32(const std::vector<uint8_t>& file, size_t at) { return LeU32At(file.data() + at); }

bool Parse(const std::vector<uint8_t>& file, LayerSaveData& out, std::string* reason = nullptr) {
  uint64_t end = 0;
  return LayerSaveParse(file, kLead, kLead, file.size(), out, end, reason) && end == file.size();
}

TEST(LayerSaveTest, AnEmptyLayerIsItsRecordAlone) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 10);
  const std::vector<uint8_t> file = Written(list, *layer);
  ASSERT_EQ(file.size(), kLead + 280);
  // Every byte: a new layer has TextColor 0xFFFFFF and shadow and border -1.
  std::vector<uint8_t> want(280, 0);
  LeU32Put(want.data() + 0, 280);
  LeU32Put(want.data() + 4, kLead + 280);
  LeU32Put(want.data() + 8, 10);
  LeU32Put(want.data() + 48, 0xFFFFFF);
  LeU32Put(want.data() + 108, kLead + 280);
  LeU32Put(want.data() + 128, 0xFFFFFFFF);
  LeU32Put(want.data() + 132, 0xFFFFFFFF);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + kLead, file.end()), want);
}

TEST(LayerSaveTest, AnEmptySlotIsAZeroRecordAndMakesNoSprite) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 3);
  for (int slot : {0, 2}) {
    layer->Sprites[slot] = std::make_unique<Sprite>();
    layer->Sprites[slot]->Kind = kSpriteLineBreak;
    layer->Sprites[slot]->X = slot + 1;
    layer->Sprites[slot]->Owner = layer;
  }
  layer->SpriteCount = 3;
  const std::vector<uint8_t> file = Written(list, *layer);
  ASSERT_EQ(file.size(), kLead + 280 + 3 * 120);
  EXPECT_EQ(U32(file, kLead + 108), kLead + 280);
  EXPECT_EQ(U32(file, kLead + 112), 3u);
  const size_t middle = kLead + 280 + 120;
  EXPECT_EQ(U32(file, middle), 120u);
  for (size_t i = 4; i < 120; ++i) ASSERT_EQ(file[middle + i], 0) << i;
  EXPECT_EQ(U32(file, middle - 120 + 8), static_cast<uint32_t>(kSpriteLineBreak));

  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  LayerList other;
  GraphicLayer* restored = LayerCreate(other, 3);
  LayerSaveRead(other, *restored, data);
  ASSERT_EQ(restored->SpriteCount, 2);
  EXPECT_EQ(restored->Sprites[0]->X, 1);
  EXPECT_EQ(restored->Sprites[1]->X, 3);
}

// A layer with every stored field set, and sprites of every kind that comes
// back with its fields.
void SceneFill(LayerList& list) {
  GraphicLayer* source = LayerCreate(list, -4);
  GraphicLayer* l = LayerCreate(list, 7);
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
  while (at < first.size()) {
    LayerSaveData data;
    uint64_t end = 0;
    std::string reason;
    ASSERT_TRUE(LayerSaveParse(first, at, kLead, first.size(), data, end, &reason)) << reason;
    GraphicLayer* layer = LayerFind(other, data.Number);
    if (layer == nullptr) layer = LayerCreate(other, data.Number);
    LayerSaveRead(other, *layer, data);
    at = end;
  }
  for (const GraphicLayer* l = other.Head; l; l = l->Next) LayerSaveWrite(&other, *l, second);
  EXPECT_EQ(second, first);

  const GraphicLayer* restored = LayerFind(other, 7);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->X, -12.0);  // positions as whole numbers
  EXPECT_EQ(restored->Transmittance, 250.0);
  EXPECT_EQ(std::memcmp(restored->SaveRecord, first.data() + kLead + 280, 280), 0);  // the stored record
  ASSERT_EQ(restored->SpriteCount, 6);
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
  EXPECT_EQ(U32(file, kLead + 116), 1000u);
  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  LayerSaveRead(list, *layer, data);
  EXPECT_EQ(layer->Transmittance, 1000);
  EXPECT_EQ(layer->FadeRate, 0);
  EXPECT_EQ(layer->FadeTarget, 0);
}

TEST(LayerSaveTest, AShorterRecordReadsAsZerosPastItsSize) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  layer->Scaled = 1;
  layer->ScaleX = 2.0;
  layer->RotateTarget = 5;
  std::vector<uint8_t> file = Written(list, *layer);
  LeU32Put(file.data() + kLead, 160);  // a record of an older writer
  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  EXPECT_EQ(data.Scaled, 0);
  EXPECT_EQ(data.ScaleX, 0.0);
  EXPECT_EQ(data.RotateTarget, 0);
  for (size_t i = 160; i < 280; ++i) ASSERT_EQ(data.Record[i], 0) << i;
}

// The image: kept when the same files show untransformed, loaded again
// otherwise; the stored kind wins when the planes allow it.
TEST(LayerSaveTest, TheImageIsKeptOrLoadedAgain) {
  test::TempDir dir;
  test::PngSpec png;
  png.width = 2;
  png.height = 2;
  png.color_type = 6;
  png.samples = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255};
  dir.Write("a.png", test::PngEncode(png));
  test::ScopedCurrentDirectory cd(dir.path());

  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  ASSERT_TRUE(LayerImageLoad(*layer, "a.png"));
  ASSERT_EQ(layer->Image.Kind, kSurfaceMasked);
  layer->Image.Kind = kSurfaceAdditive;
  LayerSaveData data;
  ASSERT_TRUE(Parse(Written(list, *layer), data));
  ASSERT_EQ(data.ImageName, std::string("a.png"));

  // A mark in the picture tells a kept image from one loaded again.
  constexpr uint32_t kMark = 0x00123456;
  layer->Image.ColorBits[0] = kMark;
  layer->Image.Kind = kSurfaceMasked;
  LayerSaveRead(list, *layer, data);
  EXPECT_EQ(layer->Image.ColorBits[0], kMark) << "the same file, untransformed: not loaded again";
  EXPECT_EQ(layer->Image.Kind, kSurfaceAdditive);

  GraphicLayer* other = LayerCreate(list, 2);
  LayerSaveRead(list, *other, data);
  EXPECT_EQ(other->Image.Width, 2);
  EXPECT_EQ(other->Image.Kind, kSurfaceAdditive) << "loaded as colour and mask, stored additive";

  layer->Angle = 500;  // rotated now: loaded again
  LayerSaveRead(list, *layer, data);
  EXPECT_NE(layer->Image.ColorBits[0], kMark);
  EXPECT_EQ(layer->Angle, 0);

  // A stored kind the loaded planes cannot draw is not taken.
  LayerSaveData opaque = data;
  opaque.ImageKind = kSurfaceSubtractive;
  GraphicLayer* plain = LayerCreate(list, 3);
  test::SolidFill(plain->Image, 2, 2, 0);
  plain->Image.FileName = "a.png";
  LayerSaveRead(list, *plain, opaque);
  EXPECT_EQ(plain->Image.Kind, kSurfaceOpaque);

  // No image stored: the layer's image goes.
  LayerSaveData none;
  GraphicLayer* empty = LayerCreate(list, 4);
  test::SolidFill(empty->Image, 2, 2, 0);
  LayerSaveRead(list, *empty, none);
  EXPECT_EQ(empty->Image.Kind, kSurfaceEmpty);
  EXPECT_FALSE(empty->Image.HasColor());
}

TEST(LayerSaveTest, AKindOneSpriteWithoutItsSourceLayerMakesAnEmptyHiddenOne) {
  LayerList list;
  GraphicLayer* gone = LayerCreate(list, 5);
  GraphicLayer* layer = LayerCreate(list, 1);
  auto s = std::make_unique<Sprite>();
  s->Kind = kSpriteLayerImage;
  s->Surface = &gone->Image;
  LayerSpriteAdd(*layer, std::move(s));
  LayerDelete(list, 5);
  const std::vector<uint8_t> file = Written(list, *layer);
  EXPECT_EQ(LeI32At(file.data() + kLead + 280 + 52), -1);
  LayerSaveData data;
  ASSERT_TRUE(Parse(file, data));
  LayerSaveRead(list, *layer, data);
  const GraphicLayer* made = LayerFind(list, -1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Visible, 0);
  EXPECT_EQ(layer->Sprites[0]->Surface, &made->Image);
}

// Each damage alone makes the record fail its checks.
TEST(LayerSaveTest, DamagedRecordsAreRefused) {
  LayerList list;
  SceneFill(list);
  const GraphicLayer* layer = LayerFind(list, 7);
  const std::vector<uint8_t> good = Written(list, *layer);
  LayerSaveData data;
  ASSERT_TRUE(Parse(good, data));
  const size_t record = kLead;
  const size_t sprites = U32(good, record + 108);
  auto spriteAt = [sprites](int slot) { return sprites + 120 * static_cast<size_t>(slot); };
  const size_t cells = U32(good, spriteAt(0) + 112);
  const size_t text = U32(good, spriteAt(1) + 84);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"record size past the block", [&](auto& f) { LeU32Put(&f[record], 100000); }},
      {"record too short for its end", [&](auto& f) { LeU32Put(&f[record], 4); }},
      {"end before the record's end", [&](auto& f) { LeU32Put(&f[record + 4], record + 100); }},
      {"end past the block", [&](auto& f) { LeU32Put(&f[record + 4], f.size() + 1); }},
      {"image kind", [&](auto& f) { LeU32Put(&f[record + 12], 6); }},
      {"layer font slot", [&](auto& f) { LeU32Put(&f[record + 44], 10); }},
      {"image name outside the file",
       [&](auto& f) {
         LeU32Put(&f[record + 92], f.size() - 1);
         LeU32Put(&f[record + 96], 2);
       }},
      {"sprite count -1", [&](auto& f) { LeU32Put(&f[record + 112], 0xFFFFFFFF); }},
      {"sprite count 1001", [&](auto& f) { LeU32Put(&f[record + 112], 1001); }},
      {"sprites past the block", [&](auto& f) { LeU32Put(&f[record + 112], 7); }},
      {"sprite record size 0", [&](auto& f) { LeU32Put(&f[spriteAt(0)], 0); }},
      {"sprite kind", [&](auto& f) { LeU32Put(&f[spriteAt(5) + 8], 2); }},
      {"glyph font slot", [&](auto& f) { LeU32Put(&f[spriteAt(1) + 64], 10); }},
      {"text without its NUL", [&](auto& f) { f[text + U32(good, spriteAt(1) + 88) - 1] = 'x'; }},
      {"cells not whole records", [&](auto& f) { LeU32Put(&f[spriteAt(0) + 116], 63); }},
      {"cell index past the cells", [&](auto& f) { LeU32Put(&f[spriteAt(0) + 76], 2); }},
      {"jump past the cells", [&](auto& f) { LeU32Put(&f[cells + 32], 2); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    c.damage(file);
    EXPECT_FALSE(Parse(file, data)) << c.what;
  }
}

}  // namespace
}  // namespace kiru

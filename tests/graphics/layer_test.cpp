/*
 * Checks the layer list by building small scenes and comparing links, slots and marked areas with
 * values worked out by hand. Layers hang in a number-sorted, doubly linked LayerList, and each
 * layer owns its sprites in a slot array. Changes to layers and sprites add up in the list's
 * DirtyRect, which grows by union, so tests reset it to {} before measuring a single step. The
 * message box records, the graphics lock and EffectLayerTable live outside the lists, so tests
 * that use the records or the table empty them first.
 */
#include "graphics/layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/sprite.h"
#include "platform/messagebox.h"
#include "support/scene_fixtures.h"

namespace kiru {
namespace {

using test::SolidFill;

std::vector<int32_t> Numbers(const LayerList& list) {
  std::vector<int32_t> out;
  for (const GraphicLayer* l = list.Head; l; l = l->Next) out.push_back(l->Number);
  return out;
}

// Walking back from Tail must give the same layers in reverse.
void ExpectLinked(const LayerList& list) {
  // The walk from Head also checks that each neighbour points back and that Owner holds this
  // list's own address.
  std::vector<const GraphicLayer*> forward;
  for (const GraphicLayer* l = list.Head; l; l = l->Next) {
    if (l->Next) {
      EXPECT_EQ(l->Next->Prev, l);
    }
    EXPECT_EQ(l->Owner, &list);
    forward.push_back(l);
  }
  std::vector<const GraphicLayer*> backward;
  // Inserting at the front turns the walk from Tail back into Head order, so the two vectors
  // compare directly. A Tail or Prev link left stale by an insert or delete makes them differ.
  for (const GraphicLayer* l = list.Tail; l; l = l->Prev) backward.insert(backward.begin(), l);
  EXPECT_EQ(forward, backward);
}

// Builds a sprite the caller hands on to LayerSpriteAdd, which takes ownership and returns a raw
// pointer. The surface is only pointed to, so it may be a local variable or another layer's Image.
// SpritesDeleteFrom selects by seq.
std::unique_ptr<Sprite> VisibleSprite(Surface* surface, int32_t x, int32_t y, int32_t w, int32_t h, int32_t seq = 0) {
  auto sprite = std::make_unique<Sprite>();
  sprite->Surface = surface;
  sprite->Visible = 1;
  sprite->X = x;
  sprite->Y = y;
  sprite->W = w;
  sprite->H = h;
  sprite->Sequence = seq;
  return sprite;
}

TEST(LayerListTest, SortedWithEqualsAfterEqualsAndFirstWinsLookup) {
  LayerList list;
  GraphicLayer* first5 = LayerCreate(list, 5);
  LayerCreate(list, 1);
  GraphicLayer* second5 = LayerCreate(list, 5);
  LayerCreate(list, -7);
  // The two extremes must land at the ends; an ordering done by subtracting the numbers would
  // overflow here.
  LayerCreate(list, INT32_MAX);
  LayerCreate(list, INT32_MIN);
  EXPECT_EQ(Numbers(list), (std::vector<int32_t>{INT32_MIN, -7, 1, 5, 5, INT32_MAX}));
  ExpectLinked(list);
  EXPECT_EQ(LayerFind(list, 5), first5);
  EXPECT_EQ(first5->Next, second5);
  EXPECT_EQ(LayerFind(list, 4), nullptr);

  EXPECT_TRUE(LayerDelete(list, 5));  // the first one goes
  EXPECT_EQ(LayerFind(list, 5), second5);
  // True comes back for a missing number too, so the result does not tell whether a layer was
  // removed.
  EXPECT_TRUE(LayerDelete(list, 12345));  // absent: nothing happens
  // These two deletions remove the head and then the tail, so both end pointers have to move to -7
  // and the remaining 5.
  EXPECT_TRUE(LayerDelete(list, INT32_MIN));
  EXPECT_TRUE(LayerDelete(list, INT32_MAX));
  EXPECT_EQ(Numbers(list), (std::vector<int32_t>{-7, 1, 5}));
  ExpectLinked(list);
  LayerListClear(list);
  EXPECT_EQ(list.Head, nullptr);
  EXPECT_EQ(list.Tail, nullptr);
}

TEST(LayerListTest, NewLayerDefaults) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 3);
  EXPECT_EQ(layer->TextColor, 0xFFFFFF);
  EXPECT_EQ(layer->ShadowColor, -1);
  EXPECT_EQ(layer->BorderColor, -1);
  // A new layer is hidden. The invalidation tests below mostly leave it so, and still expect its
  // area to be marked.
  EXPECT_EQ(layer->Visible, 0);
  EXPECT_EQ(layer->SpriteCount, 0);
  EXPECT_EQ(layer->Image.Kind, kSurfaceEmpty);
  EXPECT_EQ(layer->Transmittance, 0.0);
}

TEST(LayerListTest, DeletingALayerLeavesSpritesShowingItsImageWithoutSurface) {
  LayerList list;
  GraphicLayer* base = LayerCreate(list, 1);
  SolidFill(base->Image, 4, 4, 0x112233);
  GraphicLayer* user = LayerCreate(list, 2);
  Sprite* shows_base = LayerSpriteAdd(*user, VisibleSprite(&base->Image, 0, 0, 4, 4));
  Surface other;
  Sprite* shows_other = LayerSpriteAdd(*user, VisibleSprite(&other, 0, 0, 4, 4));
  ASSERT_TRUE(shows_base && shows_other);

  // The image lives inside the layer, so a sprite in another layer that shows it would be left
  // with a dangling pointer. The delete must therefore clear Surface in sprites across the list,
  // but only where it points at this image; shows_other is the control.
  LayerDelete(list, 1);
  EXPECT_EQ(user->SpriteCount, 2);
  EXPECT_EQ(user->Sprites[0].get(), shows_base);  // still in place, not freed
  EXPECT_EQ(shows_base->Surface, nullptr);
  EXPECT_EQ(shows_other->Surface, &other);
}

TEST(DirtyRectTest, UnionAndEmptyRectangles) {
  LayerList list;
  DirtyRectAdd(list, 5, 5, 5, 9);  // no area: nothing
  EXPECT_TRUE(list.DirtyRect.Empty());
  DirtyRectAdd(list, 10, 20, 30, 40);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{10, 20, 30, 40}));
  DirtyRectAdd(list, -5, 25, 15, 50);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{-5, 20, 30, 50}));
  // The same rule on a filled rectangle: a plain union would stretch it to 500.
  DirtyRectAdd(list, 500, 500, 500, 500);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{-5, 20, 30, 50}));
  // The whole-screen mark is a union with (0, 0)-(9999, 9999) and not a replacement, so the left
  // edge of -5 survives.
  DirtyRectAll(list);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{-5, 0, 9999, 9999}));
}

// One row of the transform table. The factors count only while scaled is set, and cx, cy is the
// fixed point of the scaling, measured from the layer's top-left corner.
struct InvalidateCase {
  const char* name;
  uint8_t scaled;
  double sx, sy;
  int32_t cx, cy;
  double angle;
  ScreenRect expected;  // with the layer 10 x 10 at (100, 100), no sprites
};

TEST(LayerInvalidateTest, AreaByTransform) {
  const InvalidateCase cases[] = {
      {"untransformed", 0, 0, 0, 0, 0, 0, {0, 0, 9999, 9999}},
      {"scale 1.0 x 1.0 counts as unscaled", 1, 1.0, 1.0, 3, 3, 0, {0, 0, 9999, 9999}},
      {"scale flag off with other factors", 0, 3.0, 3.0, 0, 0, 0, {0, 0, 9999, 9999}},
      // 2x about (0, 0): the image covers (100, 100)-(120, 120); the turned
      // square of side sqrt(200) + 1 from the position lies inside it.
      {"scale 2 about the corner", 1, 2.0, 2.0, 0, 0, 0, {100, 100, 120, 120}},
      // 3x about the centre (5, 5): the image grows 10 pixels each way, past
      // the square from the position.
      {"scale 3 about the centre", 1, 3.0, 3.0, 5, 5, 0, {90, 90, 120, 120}},
      {"shrunk below the square", 1, 0.5, 0.5, 0, 0, 0, {100, 100, 115, 115}},
  };
  for (const InvalidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list for each row, because DirtyRect accumulates and a layer also marks the area it
    // covered last time.
    LayerList list;
    GraphicLayer* layer = LayerCreate(list, 1);
    SolidFill(layer->Image, 10, 10, 0);
    // Fractions are cut off, not rounded: 100.7 counts as 100, where rounding would give 101 and
    // miss the expected edges.
    layer->X = 100.7;
    layer->Y = 100.2;
    layer->Scaled = c.scaled;
    layer->ScaleX = c.sx;
    layer->ScaleY = c.sy;
    layer->ScaleCenterX = c.cx;
    layer->ScaleCenterY = c.cy;
    layer->Angle = c.angle;
    EXPECT_TRUE(LayerInvalidate(*layer));
    EXPECT_EQ(list.DirtyRect, c.expected);
  }
}

TEST(LayerInvalidateTest, RotatedLayerCoversItsTurnedImage) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  SolidFill(layer->Image, 40, 10, 0);
  layer->X = 200;
  layer->Y = 200;
  layer->Angle = 500;  // a quarter turn about the image centre (20, 5)
  layer->RotateCenterX = 20;
  layer->RotateCenterY = 5;
  // The centre lies at (220, 205), so the turned 40 x 10 image covers x 215 to 225 and y 185 to
  // 225. The checks are inequalities because the marked area may be larger than the image.
  LayerInvalidate(*layer);
  // The turned image stands 40 high around the centre: well above Y.
  EXPECT_LE(list.DirtyRect.top, 200 + 5 - 20);
  EXPECT_GE(list.DirtyRect.bottom, 200 + 5 + 20);
  EXPECT_LE(list.DirtyRect.left, 200 + 20 - 5);
}

TEST(LayerInvalidateTest, ChangedTransformLeavesNoTrail) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  SolidFill(layer->Image, 10, 10, 0);
  layer->X = layer->Y = 100;
  layer->Scaled = 1;
  layer->ScaleX = layer->ScaleY = 3.0;
  layer->ScaleCenterX = layer->ScaleCenterY = 5;
  LayerInvalidate(*layer);
  // Empties the list's rectangle but not the layer's own memory of its last area, 90 to 120, which
  // the next call must still add.
  list.DirtyRect = {};
  // Only the invalidation after the change: the old, larger area is still
  // marked, so it is redrawn without the old picture.
  layer->ScaleX = layer->ScaleY = 1.5;
  LayerInvalidate(*layer);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{90, 90, 120, 120}));
  list.DirtyRect = {};
  LayerInvalidate(*layer);
  // Scaling by 1.5 about 105 gives 97.5 to 112.5. The near edge is cut to 97, and the far edge
  // comes from the square: 100 + 15 = 115.
  EXPECT_EQ(list.DirtyRect, (ScreenRect{97, 97, 115, 115}));
}

TEST(LayerInvalidateTest, AddsVisibleSpritesWithASurface) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  SolidFill(layer->Image, 10, 10, 0);
  layer->X = 50.9;
  layer->Y = 60;
  layer->Scaled = 1;
  layer->ScaleX = layer->ScaleY = 0.5;
  Surface s;
  LayerSpriteAdd(*layer, VisibleSprite(&s, 300, 10, 4, 4));
  // The hidden sprite and the one without a surface sit far out on opposite sides, so counting
  // either would visibly stretch the rectangle.
  auto hidden = VisibleSprite(&s, 900, 900, 4, 4);
  hidden->Visible = 0;
  LayerSpriteAdd(*layer, std::move(hidden));
  LayerSpriteAdd(*layer, VisibleSprite(nullptr, -900, -900, 4, 4));
  // Adding a sprite marks its area as well, so this leaves only what LayerInvalidate adds.
  list.DirtyRect = {};
  LayerInvalidate(*layer);
  // Sprite positions are relative to the layer: 50 + 300 + 4 = 354 on the right. The bottom is the
  // square's 60 + 15 = 75, just past the sprite's 74.
  EXPECT_EQ(list.DirtyRect, (ScreenRect{50, 60, 354, 75}));
}

TEST(LayerInvalidateTest, PositionAndVisibility) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  SolidFill(layer->Image, 10, 10, 0);
  // A non-zero angle keeps the layer off the untransformed path, which would mark the whole screen
  // whatever the position.
  layer->Angle = 1000;
  layer->RotateCenterX = layer->RotateCenterY = 5;
  LayerPositionSet(*layer, 20, 30);
  EXPECT_EQ(layer->X, 20);
  EXPECT_EQ(layer->Y, 30);
  // Before and after the move.
  EXPECT_LE(list.DirtyRect.left, 0);
  EXPECT_GE(list.DirtyRect.right, 30);
  EXPECT_GE(list.DirtyRect.bottom, 40);
  list.DirtyRect = {};
  layer->Angle = 0;
  LayerVisibleSet(*layer, 1);
  EXPECT_EQ(layer->Visible, 1);
  EXPECT_EQ(list.DirtyRect, (ScreenRect{0, 0, 9999, 9999}));
}

TEST(LayerSpriteTest, SlotsCompactAfterDeleteAndGapsFillLowestFirst) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  layer->X = 10;
  Surface s;
  std::vector<Sprite*> added;
  for (int i = 0; i < 5; ++i) added.push_back(LayerSpriteAdd(*layer, VisibleSprite(&s, i * 10, 0, 5, 5, i)));
  EXPECT_EQ(added[0]->Owner, layer);
  // The layer's X of 10 shifts the sprites: the first starts at 10 and the last ends at 10 + 40 +
  // 5 = 55.
  EXPECT_EQ(list.DirtyRect, (ScreenRect{10, 0, 55, 5}));

  list.DirtyRect = {};
  EXPECT_TRUE(LayerSpriteDelete(*layer, added[2]));
  EXPECT_EQ(list.DirtyRect, (ScreenRect{30, 0, 35, 5}));
  EXPECT_EQ(layer->SpriteCount, 4);
  const Sprite* expected[] = {added[0], added[1], added[3], added[4]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(layer->Sprites[i].get(), expected[i]) << i;
  EXPECT_FALSE(LayerSpriteContains(*layer, added[2]));
  EXPECT_TRUE(LayerSpriteContains(*layer, added[3]));

  // Roll back sequence 1 and up: gaps stay, the count stays.
  EXPECT_TRUE(SpritesDeleteFrom(list, 1));
  // SpriteCount is the length of the slot range in use, gaps included, so code walking up to it
  // must expect null slots.
  EXPECT_EQ(layer->SpriteCount, 4);
  EXPECT_EQ(layer->Sprites[0].get(), added[0]);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(layer->Sprites[i], nullptr);
  Sprite* refill = LayerSpriteAdd(*layer, VisibleSprite(&s, 0, 0, 1, 1));
  EXPECT_EQ(layer->Sprites[1].get(), refill);
  EXPECT_EQ(layer->SpriteCount, 4);

  // Detach hands the sprite back without freeing it and compacts.
  std::unique_ptr<Sprite> taken = LayerSpriteDetach(*layer, added[0]);
  EXPECT_EQ(taken.get(), added[0]);
  EXPECT_EQ(layer->SpriteCount, 1);
  EXPECT_EQ(layer->Sprites[0].get(), refill);
  EXPECT_EQ(LayerSpriteDetach(*layer, added[0]), nullptr);
  // taken still owns the sprite, so a delete that freed it here would lead to a second free at the
  // end of the test.
  EXPECT_TRUE(LayerSpriteDelete(*layer, taken.get()));  // not in the layer: nothing

  list.DirtyRect = {};
  EXPECT_TRUE(LayerSpritesDeleteAll(*layer));
  EXPECT_EQ(layer->SpriteCount, 0);
  EXPECT_EQ(layer->Sprites[0], nullptr);
  // Only the 1 x 1 refill at the layer's X of 10 was left to mark.
  EXPECT_EQ(list.DirtyRect, (ScreenRect{10, 0, 11, 1}));
}

TEST(LayerSpriteTest, LimitRefusesAndShowsTheBoxOncePerOverflow) {
  // Taking the records also empties them, which drops boxes left by earlier tests.
  MessageBoxRecordsTake();
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 42);
  Surface s;
  for (int i = 0; i < kLayerSpriteLimit; ++i) ASSERT_NE(LayerSpriteAdd(*layer, VisibleSprite(&s, 0, 0, 1, 1)), nullptr);
  EXPECT_TRUE(MessageBoxRecordsTake().empty());

  // A long text runs over the limit: every further glyph is refused (and
  // freed), one box tells of it.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(LayerSpriteAdd(*layer, VisibleSprite(&s, 0, 0, 1, 1)), nullptr);
  EXPECT_EQ(layer->SpriteCount, kLayerSpriteLimit);
  std::vector<MessageBoxRecord> boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Sprite Error");
  EXPECT_EQ(boxes[0].text, "Sprite Out of Limit\n\nGraphicLayerNumber[42]");
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONERROR);

  // Another layer has its own box.
  GraphicLayer* other = LayerCreate(list, 43);
  // The loop uses <=, one add more than the limit, so exactly the last one overflows.
  for (int i = 0; i <= kLayerSpriteLimit; ++i) LayerSpriteAdd(*other, VisibleSprite(&s, 0, 0, 1, 1));
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);

  // Once room was made and used, a new overflow is told again.
  LayerSpriteDelete(*layer, layer->Sprites[0].get());
  // This successful add is what arms the box again; the refused add after it then shows one.
  EXPECT_NE(LayerSpriteAdd(*layer, VisibleSprite(&s, 0, 0, 1, 1)), nullptr);
  EXPECT_EQ(LayerSpriteAdd(*layer, VisibleSprite(&s, 0, 0, 1, 1)), nullptr);
  EXPECT_EQ(MessageBoxRecordsTake().size(), 1u);
}

TEST(LayerEffectBufferTest, KeptAtTheSameSizeRemadeOtherwise) {
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);
  LayerEffectBufferCreate(*layer, 8, 6);
  ASSERT_EQ(layer->EffectBuffer.Kind, kSurfaceOpaque);
  layer->EffectBuffer.SurfaceFill(0xABCDEF);
  layer->EffectBufferInUse = 1;
  EXPECT_TRUE(LayerEffectActive(list));
  LayerEffectBufferCreate(*layer, 8, 6);
  // Asking for the same size keeps the pixels but still ends the use of the buffer.
  EXPECT_EQ(layer->EffectBufferInUse, 0);
  EXPECT_FALSE(LayerEffectActive(list));
  EXPECT_EQ(test::PixelAt(layer->EffectBuffer, 7, 5), 0xABCDEFu);
  LayerEffectBufferCreate(*layer, 8, 7);
  EXPECT_EQ(layer->EffectBuffer.Height, 7);
  // The new size brings a cleared buffer; the old fill colour must not carry over.
  EXPECT_EQ(test::PixelAt(layer->EffectBuffer, 7, 6), 0u);

  layer->EffectBufferInUse = 1;
  LayerEffectBuffersClear(list);
  EXPECT_EQ(layer->EffectBufferInUse, 0);
  EXPECT_EQ(layer->EffectBuffer.Kind, kSurfaceEmpty);
}

TEST(GraphicsLockTest, ReentrantAndShared) {
  RecursiveLock& lock = GraphicsLockGet();
  EXPECT_EQ(&lock, &GraphicsLockGet());
  // Held for the rest of the test: a lock that did not let its own holder in again would block at
  // LayerCreate.
  std::lock_guard<RecursiveLock> outer(lock);
  LayerList list;
  GraphicLayer* layer = LayerCreate(list, 1);  // takes the lock again
  LayerInvalidate(*layer);
  EXPECT_FALSE(list.DirtyRect.Empty());
}

TEST(EffectLayerTableTest, IndexOfTheFirstSlot) {
  EffectLayerTableClear();
  EXPECT_EQ(EffectLayerIndex(-1), -1);  // free slots name no layer, not layer -1
  EXPECT_EQ(EffectLayerIndex(30), -1);
  EffectLayerTable[3] = 30;
  EffectLayerTable[5] = 30;
  EXPECT_EQ(EffectLayerIndex(30), 3);
  // The table is global, so clearing it also keeps the number 30 out of later tests.
  EffectLayerTableClear();
  EXPECT_EQ(EffectLayerIndex(30), -1);
}

}  // namespace
}  // namespace kiru

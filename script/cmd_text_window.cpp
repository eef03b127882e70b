// The font and text-window commands (see cmd_text_window.h).
#include "script/cmd_text_window.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "graphics/font.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "graphics/text_layout.h"
#include "script/engine.h"
#include "shell/application.h"
#include "shell/doors.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

LayerList* Scene(ScriptEngine& engine) { return static_cast<LayerList*>(engine.LayerList); }

// Null stands both for an engine without a layer list and for a number LayerFind does not know, so
// callers test one result. The callers here take the graphics lock first and keep it while they
// use the pointer.
GraphicLayer* LayerNumbered(ScriptEngine& engine, int32_t number) {
  LayerList* list = Scene(engine);
  return list != nullptr ? LayerFind(*list, number) : nullptr;
}

GraphicLayer* TextWindow(ScriptEngine& engine) { return static_cast<GraphicLayer*>(engine.TextWindowLayer); }

// Reads four operands in a row from `first`. The callers pass 1 after checking for at least five
// operands, so indices 1 to 4 are present.
ScreenRect RectOperands(const OperandList& args, int32_t first) {
  return {args.Int(first), args.Int(first + 1), args.Int(first + 2), args.Int(first + 3)};
}

bool FontSlotValid(int32_t slot) { return FontSlotGet(slot) != nullptr; }

// The text one sprite adds to StrIn.
void GlyphTextAppend(const Sprite& sprite, std::string& out) {
  switch (sprite.Kind) {
    case kSpriteTextGlyph:
      // A glyph of a whole text also keeps its first character as its
      // character code; its text is what it shows.
      if (sprite.Text) {
        out += *sprite.Text;
      } else if (sprite.CharCode[0] != 0) {
        out.push_back(static_cast<char>(sprite.CharCode[0]));
        // A zero second byte marks a single-byte character, so only double-byte characters add two
        // bytes and no NUL gets into the text.
        if (sprite.CharCode[1] != 0) out.push_back(static_cast<char>(sprite.CharCode[1]));
      }
      break;
    case kSpriteOriginalFont:
    case kSpriteGraphicFont: {
      // The longest tag is "@o(-2147483648)", 15 characters and the NUL, so 24 bytes hold any slot
      // number.
      char tag[24];
      std::snprintf(tag, sizeof tag, sprite.Kind == kSpriteOriginalFont ? "@o(%d)" : "@g(%d)",
                    static_cast<int>(sprite.FontSlot));
      out += tag;
      break;
    }
    default:
      break;  // line breaks, images
  }
}

HistoryWindowSetting gHistoryWindow;

}  // namespace

HistoryWindowSetting& HistoryWindowGet() { return gHistoryWindow; }

ScriptResult CommandFontSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  const int32_t slot = args.Int(1);
  if (!FontSlotValid(slot)) return std::nullopt;
  Lock hold(GraphicsLockGet());
  if (GraphicLayer* layer = LayerNumbered(engine, args.Int(0))) layer->FontSlot = slot;
  return std::nullopt;
}

ScriptResult CommandRubyFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  // A refused slot leaves the setting as it was. The call then returns the same number as one
  // without operands, so a script can compare the result to see whether its slot was taken.
  if (args.Has(0) && FontSlotValid(args.Int(0))) app.RubyFont = args.Int(0);
  return ScriptValue::Int(app.RubyFont);
}

ScriptResult CommandGraphicFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  Lock hold(GraphicsLockGet());
  GraphicFontLoad(args.Text(0));
  return std::nullopt;
}

ScriptResult CommandOriginalFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  Lock hold(GraphicsLockGet());
  OriginalFontLoad(args.Text(0));
  return std::nullopt;
}

ScriptResult CommandGraphicFont(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  GraphicLayer* layer = TextWindow(engine);
  if (!args.Has(0) || layer == nullptr) return std::nullopt;
  LayerGraphicFontCharPut(*layer, args.Int(0));
  return std::nullopt;
}

ScriptResult CommandOriginalFont(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  GraphicLayer* layer = TextWindow(engine);
  if (!args.Has(0) || layer == nullptr) return std::nullopt;
  LayerOriginalFontCharPut(*layer, args.Int(0));
  return std::nullopt;
}

ScriptResult CommandStrIn(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return ScriptValue::None();
  std::string text;
  Lock hold(GraphicsLockGet());
  if (const GraphicLayer* layer = LayerNumbered(engine, args.Int(0))) {
    // The cap keeps the index inside the layer's sprite slots even if the count is larger. Slots
    // below the count may be empty, hence the null test in the loop.
    const int32_t used = std::min(layer->SpriteCount, kLayerSpriteLimit);
    for (int32_t i = 0; i < used; ++i) {
      if (const Sprite* sprite = layer->Sprites[i].get()) GlyphTextAppend(*sprite, text);
    }
  }
  return ScriptValue::Text(std::move(text));
}

ScriptResult CommandTextWindowSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  const int32_t number = args.Int(0);
  // The number is stored before the layer is looked up. With a missing layer TextWindowNumber is
  // therefore the new number while TextWindowLayer still points to the former window, which
  // GraphicFont and OriginalFont go on using.
  engine.TextWindowNumber = number;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = LayerNumbered(engine, number);
  if (layer == nullptr) return std::nullopt;
  engine.TextWindowLayer = layer;
  // Two to four operands do not make a rectangle: the window is switched, but its text rectangle
  // and cursor stay.
  if (args.Count() >= 5) {
    layer->TextRect = RectOperands(args, 1);
    // This comes after the rectangle is stored, so that the cursor starts at the top-left of the
    // new rectangle and not of the old one.
    LayerTextCursorReset(*layer);
  }
  return std::nullopt;
}

ScriptResult CommandDefaultTextWindowGroup(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  // Limits the writes to the size of the group array: of 20 operands the first 16 are kept.
  // Entries beyond the stored count keep old numbers, so readers must go by TextWindowGroupCount.
  const int32_t kept = std::min<int32_t>(args.Count(), kTextWindowGroupMax);
  for (int32_t i = 0; i < kept; ++i) app.TextWindowGroup[i] = args.Int(i);
  app.TextWindowGroupCount = kept;
  return std::nullopt;
}

ScriptResult CommandHistoryWindowSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) {
    // Layer keeps its last number here, so it means something only while On is set.
    gHistoryWindow.On = false;
    return std::nullopt;
  }
  gHistoryWindow.On = true;
  gHistoryWindow.Layer = args.Int(0);
  if (args.Count() >= 5) {
    Lock hold(GraphicsLockGet());
    // The setting above is made even when the layer does not exist yet; in that case the rectangle
    // is dropped and not remembered for later.
    if (GraphicLayer* layer = LayerNumbered(engine, gHistoryWindow.Layer)) layer->TextRect = RectOperands(args, 1);
  }
  return std::nullopt;
}

ScriptResult CommandWindowNameSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return std::nullopt;
  WindowDoorGet().TitleSet(args.Text(0));
  return std::nullopt;
}

}  // namespace kiru

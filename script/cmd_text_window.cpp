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

GraphicLayer* LayerNumbered(ScriptEngine& engine, int32_t number) {
  LayerList* list = Scene(engine);
  return list != nullptr ? LayerFind(*list, number) : nullptr;
}

GraphicLayer* TextWindow(ScriptEngine& engine) { return static_cast<GraphicLayer*>(engine.TextWindowLayer); }

ScreenRect RectOperands(const Operand* operands, int32_t first) {
  return {operands[first].Int(), operands[first + 1].Int(), operands[first + 2].Int(), operands[first + 3].Int()};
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
        if (sprite.CharCode[1] != 0) out.push_back(static_cast<char>(sprite.CharCode[1]));
      }
      break;
    case kSpriteOriginalFont:
    case kSpriteGraphicFont: {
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
  if (count < 2) return std::nullopt;
  const int32_t slot = operands[1].Int();
  if (!FontSlotValid(slot)) return std::nullopt;
  Lock hold(GraphicsLockGet());
  if (GraphicLayer* layer = LayerNumbered(engine, operands[0].Int())) layer->FontSlot = slot;
  return std::nullopt;
}

ScriptResult CommandRubyFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  Application& app = ApplicationGet();
  if (count >= 1 && FontSlotValid(operands[0].Int())) app.RubyFont = operands[0].Int();
  return ScriptValue::Int(app.RubyFont);
}

ScriptResult CommandGraphicFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count < 1) return std::nullopt;
  Lock hold(GraphicsLockGet());
  GraphicFontLoad(operands[0].text);
  return std::nullopt;
}

ScriptResult CommandOriginalFontSet(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count < 1) return std::nullopt;
  Lock hold(GraphicsLockGet());
  OriginalFontLoad(operands[0].text);
  return std::nullopt;
}

ScriptResult CommandGraphicFont(ScriptEngine& engine, int32_t count, const Operand* operands) {
  GraphicLayer* layer = TextWindow(engine);
  if (count < 1 || layer == nullptr) return std::nullopt;
  LayerGraphicFontCharPut(*layer, operands[0].Int());
  return std::nullopt;
}

ScriptResult CommandOriginalFont(ScriptEngine& engine, int32_t count, const Operand* operands) {
  GraphicLayer* layer = TextWindow(engine);
  if (count < 1 || layer == nullptr) return std::nullopt;
  LayerOriginalFontCharPut(*layer, operands[0].Int());
  return std::nullopt;
}

ScriptResult CommandStrIn(ScriptEngine& engine, int32_t count, const Operand* operands) {
  if (count < 1) return ScriptValue::None();
  std::string text;
  Lock hold(GraphicsLockGet());
  if (const GraphicLayer* layer = LayerNumbered(engine, operands[0].Int())) {
    const int32_t used = std::min(layer->SpriteCount, kLayerSpriteLimit);
    for (int32_t i = 0; i < used; ++i) {
      if (const Sprite* sprite = layer->Sprites[i].get()) GlyphTextAppend(*sprite, text);
    }
  }
  return ScriptValue::Text(std::move(text));
}

ScriptResult CommandTextWindowSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  if (count < 1) return std::nullopt;
  const int32_t number = operands[0].Int();
  engine.TextWindowNumber = number;
  Lock hold(GraphicsLockGet());
  GraphicLayer* layer = LayerNumbered(engine, number);
  if (layer == nullptr) return std::nullopt;
  engine.TextWindowLayer = layer;
  if (count >= 5) {
    layer->TextRect = RectOperands(operands, 1);
    LayerTextCursorReset(*layer);
  }
  return std::nullopt;
}

ScriptResult CommandDefaultTextWindowGroup(ScriptEngine&, int32_t count, const Operand* operands) {
  Application& app = ApplicationGet();
  const int32_t kept = std::min<int32_t>(count, kTextWindowGroupMax);
  for (int32_t i = 0; i < kept; ++i) app.TextWindowGroup[i] = operands[i].Int();
  app.TextWindowGroupCount = kept;
  return std::nullopt;
}

ScriptResult CommandHistoryWindowSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  if (count < 1) {
    gHistoryWindow.On = false;
    return std::nullopt;
  }
  gHistoryWindow.On = true;
  gHistoryWindow.Layer = operands[0].Int();
  if (count >= 5) {
    Lock hold(GraphicsLockGet());
    if (GraphicLayer* layer = LayerNumbered(engine, gHistoryWindow.Layer)) layer->TextRect = RectOperands(operands, 1);
  }
  return std::nullopt;
}

ScriptResult CommandWindowNameSet(ScriptEngine&, int32_t count, const Operand* operands) {
  if (count < 1) return std::nullopt;
  WindowDoorGet().TitleSet(operands[0].text);
  return std::nullopt;
}

}  // namespace kiru

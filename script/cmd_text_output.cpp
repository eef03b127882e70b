// Text output (see cmd_text_output.h).
#include "script/cmd_text_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "graphics/font.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/text_layout.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "platform/saturate.h"
#include "platform/text.h"
#include "script/cmd_wait.h"
#include "script/engine.h"
#include "script/history.h"
#include "script/key_wait.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_wait.h"
#include "shell/input.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// What one text command keeps from its first step to its last.
struct TextOutputState {
  uint8_t InstantDraw = 0;   // this command suspended drawing and shows the text at its end
  uint8_t AlreadyColor = 0;  // the text is drawn in the already-read colour
  int32_t WheelMark = 0;     // the wheel counter when the command started
};
TextOutputState gOutput;

HistoryTextColorSetting gHistoryTextColor;

GraphicLayer* LayerNumbered(ScriptEngine& engine, int32_t number) {
  const LayerList* list = static_cast<const LayerList*>(engine.LayerList);
  return list != nullptr ? LayerFind(*list, number) : nullptr;
}

bool RectAllZero(const ScreenRect& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// The double-byte character at p equals one of the table's two-byte codes.
bool CharInTable(const char* p, const char* table) {
  if (SjisCharLength(p) != 2) return false;
  for (const char* t = table; t[0] != '\0' && t[1] != '\0'; t += 2) {
    if (t[0] == p[0] && t[1] == p[1]) return true;
  }
  return false;
}

// Characters that must not begin a line.
bool LineStartChar(const char* p) {
  static const char* const table = SjisLiteral("、。」』］】）！？　っッァィゥェォ");
  return CharInTable(p, table);
}

// The ideographic space, which a hung character takes along.
bool TrailingSpaceChar(const char* p) {
  static const char* const table = SjisLiteral("　");
  return CharInTable(p, table);
}

bool StartsWith(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

// Length of the tag at p (which starts with its three bytes "@x("): up to
// and including the first ")", or up to a CR or LF byte or the end.
int32_t TagLength(const char* p) {
  int32_t i = 3;
  while (p[i] != '\0') {
    if (p[i] == ')') return i + 1;
    if (p[i] == '\r' || p[i] == '\n') return i;
    i += static_cast<int32_t>(SjisCharLength(p + i));
  }
  return i;
}

// Appends the characters of [from, from + bytes) to out while they fit in
// kTextTagContentMax bytes; stops at `count` characters (negative: no limit).
void CharsCopy(const char* from, int32_t bytes, int64_t count, std::string& out) {
  for (int32_t i = 0; i < bytes && from[i] != '\0' && count != 0; --count) {
    const int32_t n = static_cast<int32_t>(SjisCharLength(from + i));
    if (static_cast<int32_t>(out.size()) + n > kTextTagContentMax) break;
    out.append(from + i, n);
    i += n;
  }
}

// The bytes between the tag's "(" and its end, cut to kTextTagContentMax.
std::string TagContent(const char* p, int32_t length) {
  std::string content;
  CharsCopy(p + 3, length - 3, -1, content);
  return content;
}

// An integer written in C form (decimal, 0x hexadecimal, leading 0 octal),
// held at the int32 range.
int64_t NumberRead(const std::string& text) {
  return std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 0), INT32_MIN, INT32_MAX);
}

uint8_t DrawingSuspendedGet() {
  const WindowScreen* screen = GameScreenGet();
  return screen != nullptr ? screen->DrawingSuspended.load() : 0;
}

void DrawingSuspendedSet(uint8_t value) {
  if (WindowScreen* screen = GameScreenGet()) screen->DrawingSuspended = value;
}

// The page is full: show it, wait for the player, feed the page of the
// current text window and go on at the top-left of the text rectangle. The
// voices of the page go with the next page too: the text that runs on there
// is the same voiced line.
// While skipping, the full page need not be shown before the key wait
// passes: the screen is updated at most once a refresh.
void PageFull(GraphicLayer& layer, ScriptEngine& engine) {
  const bool skipping = SkipActiveCheck(engine);
  GameScreenRedrawPaced(skipping);
  const bool resumed = DrawingSuspendedGet() == 1;
  if (resumed) DrawingSuspendedSet(0);
  FrameWaitPaced(skipping);
  const std::string voices = engine.PageVoiceNames;

  KeyWaitRun(engine);
  int32_t window = engine.TextWindowNumber;
  PageFeed(engine, &window, 1);

  layer.CursorX = layer.TextRect.left;
  layer.CursorY = layer.TextRect.top;
  layer.TextFull = 0;
  if (!voices.empty()) engine.PageVoiceNames = voices;
  GameScreenRedrawPaced(SkipActiveCheck(engine));
  if (resumed) DrawingSuspendedSet(1);
}

// The text-window layer a one-text command writes into.
GraphicLayer* CurrentTextWindow(ScriptEngine& engine) { return static_cast<GraphicLayer*>(engine.TextWindowLayer); }

// One step of one text at its position; false when the text is finished.
bool TextStep(ScriptEngine& engine, GraphicLayer* layer, const Operand& text, int32_t& position) {
  if (!text.hasText || position < 0) return false;
  // The text may have become shorter than its position (a script run from
  // the page wait changed the variable): it counts as finished.
  if (std::strlen(text.text) <= static_cast<size_t>(position)) return false;
  const Application& app = ApplicationGet();
  const bool swap = layer != nullptr && gOutput.AlreadyColor == 1 && app.TextAlreadyColorValue != -1;
  int32_t color = 0;
  if (swap) {
    color = layer->TextColor;
    layer->TextColor = app.TextAlreadyColorValue;
  }
  const int32_t used = StrOutChar(layer, text.text + position, engine);
  if (swap) layer->TextColor = color;
  position = ClampInt32(static_cast<int64_t>(position) + used);
  return text.text[position] != '\0';
}

// StrOutNWC's first step: centres the text on the layer's line.
void TextCentre(GraphicLayer* layer, const Operand& text) {
  if (layer == nullptr) {
    const std::string message =
        std::string("String Output Graphic Layer Not Found\n\nCommand   :StrOutNWC()\nOutputText:") + text.text;
    MessageBoxShow(nullptr, message.c_str(), "No Graphic Layer", MB_OK | MB_ICONWARNING);
    return;
  }
  TextExtent size;
  if (!FontTextMeasure(layer->FontSlot, text.text, size)) return;  // nothing to centre
  const int64_t x = layer->CursorX + (static_cast<int64_t>(layer->TextRect.right) - layer->CursorX - size.cx) / 2;
  layer->CursorX = layer->EndX = ClampInt32(x);
}

// The StrOut family. `speed` is the text speed of this step (ms per
// character, 0 none); `centre` marks StrOutNWC.
ScriptResult TextOutputRun(ScriptEngine& engine, const OperandList& args, int32_t speed, bool centre) {
  Script* script = engine.Stack.Top();
  if (script == nullptr) return std::nullopt;
  // The positions of this script, even when the page wait pushes another.
  auto& positions = script->strOutPositions;
  const int32_t pairs = std::min(args.Count() / 2, kStrOutPositionCount);
  const bool first = std::all_of(positions.begin(), positions.end(), [](int32_t p) { return p == 0; });
  const Application& app = ApplicationGet();

  if (first) {
    if (centre) {
      if (args.Count() == 1) TextCentre(LayerNumbered(engine, engine.TextWindowNumber), args.At(0));
      for (int32_t i = 0; args.Count() >= 2 && i < pairs; ++i) {
        TextCentre(LayerNumbered(engine, args.Int(2 * i)), args.At(2 * i + 1));
      }
    }
    gOutput.InstantDraw = 0;
    const bool instant =
        SkipActiveCheck(engine) || speed == 0 || (engine.CurrentAlready != 0 && engine.AlreadyNoWaitMode == 1);
    if (instant && GameScreenGet() != nullptr && DrawingSuspendedGet() == 0) {
      DrawingSuspendedSet(1);
      gOutput.InstantDraw = 1;
    }
    const GameInput* in = WindowDoorGet().Input();
    gOutput.WheelMark = in != nullptr ? in->Wheel.load() : 0;
    gOutput.AlreadyColor = engine.CurrentAlready != 0 && app.TextAlreadyColorValue != -1 ? 1 : 0;
  }

  bool unfinished = false;
  if (args.Count() == 1) {
    unfinished = TextStep(engine, CurrentTextWindow(engine), args.At(0), positions[0]);
  } else {
    for (int32_t i = 0; i < pairs; ++i) {
      GraphicLayer* layer = LayerNumbered(engine, args.Int(2 * i));
      if (TextStep(engine, layer, args.At(2 * i + 1), positions[i])) unfinished = true;
    }
  }

  if (!unfinished && gOutput.InstantDraw == 1) {
    DrawingSuspendedSet(0);
    // While skipping, the frame thread shows the text with whatever follows
    // it within the same refresh.
    FrameWaitPaced(SkipActiveCheck(engine));
  } else if (unfinished && gOutput.InstantDraw == 1 && WaitRequestPending(kWaitOnAllRequests)) {
    // The run stops here for a load, a return to the title or the end of
    // the game, so the text will not finish: the screen must not stay frozen.
    DrawingSuspendedSet(0);
  }

  if (!SkipActiveCheck(engine) && speed > 0 && gOutput.InstantDraw == 0) {
    GameScreenRedraw();
    SkippableSleepUntil(engine, timeGetTime(), speed);
    // A turn of the wheel during text output counts as a decide press.
    if (GameInput* in = WindowDoorGet().Input()) {
      if (in->Wheel.load() != gOutput.WheelMark) in->DecidePress += 1;
    }
  }
  return std::nullopt;
}

// The text speed in ms per character; a negative stored value means none.
int32_t TextSpeedNow() { return std::max<int32_t>(ApplicationGet().TextSpeed.load(), 0); }

ScriptResult LayerColorSet(ScriptEngine& engine, const OperandList& args, int32_t GraphicLayer::*field) {
  int32_t number = 0;
  int32_t color = 0;
  if (args.Count() == 1) {
    number = engine.TextWindowNumber;
    color = TextColorOrNone(args.Int(0));
  } else if (args.Count() == 2) {
    number = args.Int(0);
    color = TextColorOrNone(args.Int(1));
  } else {
    return std::nullopt;
  }
  Lock hold(GraphicsLockGet());
  if (GraphicLayer* layer = LayerNumbered(engine, number)) layer->*field = color;
  return std::nullopt;
}

}  // namespace

HistoryTextColorSetting& HistoryTextColorGet() { return gHistoryTextColor; }

int32_t StrOutChar(GraphicLayer* layer, const char* text, ScriptEngine& engine) {
  if (text == nullptr || *text == '\0') return 0;
  if (layer == nullptr) return ClampInt32(static_cast<int64_t>(std::strlen(text)));
  GraphicLayer& l = *layer;

  // A character that must not begin a line goes back to the end of the line
  // it would have wrapped from, unless another such character follows.
  // Ideographic spaces after it do not count: the hung character takes them
  // along.
  bool hang = false;
  const char* next = text + SjisCharLength(text);
  if (l.CursorX != l.EndX && LineStartChar(text) && !(LineStartChar(next) && !TrailingSpaceChar(next))) {
    l.CursorX = l.EndX;
    l.CursorY = l.EndY;
    l.TextFull = 0;
    hang = true;
  }

  if (l.TextFull) PageFull(l, engine);

  int32_t result = 0;
  if (text[0] == '@' && text[1] == 'r') {
    result = StrOutRubyTag(l, text, engine);
  } else if (text[0] == '@' && text[1] == 'm') {
    result = StrOutWidthTag(l, text, engine);
  }
  if (result == 0) {  // an ordinary character (also an "@" that starts no tag)
    LayerTextCharPutDefault(l, text);
    result = static_cast<int32_t>(SjisCharLength(text));
  }

  if (hang) {
    while (TrailingSpaceChar(text + result)) result += 2;
  }
  return result;
}

int32_t StrOutRubyTag(GraphicLayer& layer, const char* text, ScriptEngine&) {
  if (text == nullptr || !StartsWith(text, "@r(")) return 0;
  const int32_t length = TagLength(text);
  const std::string content = TagContent(text, length);

  size_t at = 0;
  while (at < content.size() && (content[at] == ' ' || content[at] == '\t')) ++at;
  size_t comma = std::string::npos;
  for (size_t i = at; i < content.size(); i += SjisCharLength(content.c_str() + i)) {
    if (content[i] == ',') {
      comma = i;
      break;
    }
  }
  const std::string countText = content.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
  std::string ruby = comma == std::string::npos ? std::string() : content.substr(comma + 1);
  if (!ruby.empty() && ruby.back() == ')') ruby.pop_back();
  const int64_t count = NumberRead(countText);

  const int32_t rubySlot = ApplicationGet().RubyFont;
  TextExtent size;
  if (!ruby.empty()) FontTextMeasure(rubySlot, ruby.c_str(), size);
  int64_t cell = FontSlotCellAdvance(layer.FontSlot);
  if (cell <= 0) cell = FontSlotLineHeight(layer.FontSlot);

  const int32_t cursorX = layer.CursorX;
  const int32_t cursorY = layer.CursorY;
  const int32_t endX = layer.EndX;
  const int32_t endY = layer.EndY;
  // The ruby line lies over the text: it never wraps (nor fills the page).
  const ScreenRect rect = layer.TextRect;
  layer.TextRect = {};
  layer.CursorX = ClampInt32(static_cast<int64_t>(cursorX) - (cell * count) / 2 - size.cx / 2);
  layer.CursorY = ClampInt32(static_cast<int64_t>(cursorY) - size.cy);
  for (const char* p = ruby.c_str(); *p != '\0'; p = SjisNext(p)) LayerTextCharPutFont(layer, p, rubySlot);
  layer.TextRect = rect;
  layer.CursorX = cursorX;
  layer.CursorY = cursorY;
  layer.EndX = endX;
  layer.EndY = endY;
  return length;
}

int32_t StrOutWidthTag(GraphicLayer& layer, const char* text, ScriptEngine&) {
  if (text == nullptr || !StartsWith(text, "@m(")) return 0;
  const int32_t length = TagLength(text);
  int64_t count = 0;
  if (length > 3) {
    std::string content = TagContent(text, length);
    if (!content.empty() && content.back() == ')') content.pop_back();
    count = NumberRead(content);
  }
  std::string run;
  if (count > 0) CharsCopy(text + length, INT32_MAX, count, run);
  TextExtent size;
  if (!run.empty()) FontTextMeasure(layer.FontSlot, run.c_str(), size);
  // A layer without a text rectangle never wraps, so nothing is kept together.
  if (!RectAllZero(layer.TextRect) && static_cast<int64_t>(layer.CursorX) + size.cx >= layer.TextRect.right) {
    LayerTextLineFeed(layer);
  }
  return length;
}

ScriptResult CommandStrOut(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return TextOutputRun(engine, OperandList(count, operands), TextSpeedNow(), false);
}

ScriptResult CommandStrOutNW(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return TextOutputRun(engine, OperandList(count, operands), 0, false);
}

ScriptResult CommandStrOutNWC(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return TextOutputRun(engine, OperandList(count, operands), 0, true);
}

ScriptResult CommandLF(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  const int32_t number = args.Int(0, engine.TextWindowNumber);
  if (GraphicLayer* layer = LayerNumbered(engine, number)) LayerTextLineFeed(*layer);
  return std::nullopt;
}

ScriptResult CommandTextColor(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return LayerColorSet(engine, OperandList(count, operands), &GraphicLayer::TextColor);
}

ScriptResult CommandTextShadowColor(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return LayerColorSet(engine, OperandList(count, operands), &GraphicLayer::ShadowColor);
}

ScriptResult CommandTextBorderColor(ScriptEngine& engine, int32_t count, const Operand* operands) {
  return LayerColorSet(engine, OperandList(count, operands), &GraphicLayer::BorderColor);
}

ScriptResult CommandTextAlreadyColor(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  if (args.Count() == 0) app.TextAlreadyColorValue = -1;
  if (args.Count() == 1) app.TextAlreadyColorValue = args.Int(0);
  return std::nullopt;
}

ScriptResult CommandHistoryTextColor(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.CountIn({1, 2})) return std::nullopt;
  gHistoryTextColor.Color = args.Int(0);
  if (args.Count() == 2) gHistoryTextColor.Color2 = args.Int(1);
  gHistoryTextColor.Set = true;
  return std::nullopt;
}

}  // namespace kiru

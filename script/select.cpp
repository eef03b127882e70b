// The selection engine (see select.h).
#include "script/select.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/surface.h"
#include "graphics/text_layout.h"
#include "graphics/transition.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "platform/saturate.h"
#include "script/area.h"
#include "script/area_setting.h"
#include "script/cmd_control.h"
#include "script/cmd_expression.h"
#include "script/cmd_wait.h"
#include "script/engine.h"
#include "script/history.h"
#include "script/key_wait.h"
#include "script/mode_icons.h"
#include "script/text_window_erase.h"
#include "script/variables.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/font_settings.h"
#include "shell/game_wait.h"
#include "shell/input.h"

namespace kiru {

uint8_t TteTimingActive = 0;
uint32_t TteStartTime = 0;

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// An answer id a choice does not give.
constexpr int32_t kNoId = INT32_MIN;

enum : int32_t {
  kEntryTimeOut = 1,    // the choice ends without an answer
  kEntryInterrupt = 2,  // a TimeInterrupt block runs
};

// A moment of the choice, in ms from when its lines were shown.
struct TimeEntry {
  int32_t kind = kEntryTimeOut;
  int32_t time = 0;
  int32_t blockStart = 0;  // the "{" of an interrupt's block
};

// Flags of the graphic lines.
constexpr int32_t kLineNoSelectCursor = 1 << 0;
constexpr int32_t kLineNoHoverFromFocus = 1 << 1;
constexpr int32_t kLineNotChoosable = 1 << 2;
constexpr int32_t kLineNotNavigable = 1 << 3;
constexpr int32_t kLineHeldButton = 1 << 5;

// The choice display modes.
constexpr int32_t kModeTwoColours = 0;
constexpr int32_t kModeCursor = 2;

int32_t Add(int64_t a, int64_t b) { return ClampInt32(a + b); }

bool Named(const CompiledScript& c, const ScriptItem& item, const char* name) {
  return std::strcmp(c.ItemName(item), name) == 0;
}

uint8_t DrawingSuspendedGet() {
  const WindowScreen* screen = GameScreenGet();
  return screen != nullptr ? screen->DrawingSuspended.load() : 0;
}

void DrawingSuspendedSet(uint8_t value) {
  if (WindowScreen* screen = GameScreenGet()) screen->DrawingSuspended = value;
}

// One line of the choice block as the scan meets it.
struct LineOperands {
  int32_t at = 0;          // code index of the line
  int32_t jumpTarget = 0;  // right after it: the "{" of its block
  std::vector<Operand> ops;
  OperandList Args() const { return OperandList(static_cast<int32_t>(ops.size()), ops.data()); }
};

// The answer ids of a choice's buttons (kNoId: not offered).
struct ButtonIds {
  int32_t History = kNoId;
  int32_t Erase = kNoId;
  int32_t Skip = kNoId;
  int32_t AutoMode = kNoId;
  int32_t AlreadySkip = kNoId;
  int32_t SubMenu = kNoId;
  int32_t ButtonBase = kNoId;
};

class Choice {
 public:
  Choice(ScriptEngine& engine, Script& script, ChoiceKind kind, const OperandList& args)
      : engine_(engine), t_(script), kind_(kind), args_(args), app_(ApplicationGet()) {}

  void Run();

 private:
  bool StartedByButton() const { return t_.subMenuScript != 0; }
  int32_t SequenceValue() const { return StartedByButton() ? 2 : 1; }
  GraphicLayer* Layer(int32_t number) const {
    return engine_.LayerList != nullptr ? LayerFind(*engine_.LayerList, number) : nullptr;
  }
  bool TextWindowVisible() const {
    const auto* layer = static_cast<const GraphicLayer*>(engine_.TextWindowLayer);
    return layer != nullptr && layer->Visible != 0;
  }
  bool SubMenuOffered() const { return !engine_.SubMenuScriptName.empty() && t_.subMenuEnable == 1; }
  void ModeIconsRefresh() { ModeIconRefresh(engine_, app_.AutoMode, app_.AlreadySkipMode, app_.SkipMode); }

  // ---- building ----
  void TextCursorToNewLine();
  void Scan();
  void LineTake(const char* name, const LineOperands& line);
  void CaseLine(const OperandList& a, int32_t first, int32_t index, const LineOperands& line, bool already);
  void MouseCaseLine(const OperandList& a, bool withEnabled, int32_t index, const LineOperands& line);
  void MouseKeyCaseLine(const OperandList& a, int32_t index, const LineOperands& line);
  void IndicateLine(const char* name, const OperandList& a, int32_t index);
  void AlreadyIndicateLine(const OperandList& a, int32_t index);
  void Assignment(const LineOperands& line);
  bool AlreadyChosen(int32_t index, int32_t jumpTarget) const;
  void LayerMissingShow(const char* command, const char* what, int32_t layer, int32_t index);
  Sprite* PatternSprite(GraphicLayer* display, GraphicLayer* base, int32_t pattern, int32_t x, int32_t y, bool visible);
  Sprite* DelayedPatternSprite(GraphicLayer* display, GraphicLayer* base, int32_t pattern, int32_t x, int32_t y,
                               int32_t delay);
  Sprite* TextSprite(const char* text, int32_t color, int32_t x, int32_t y, bool visible);
  Sprite* Keep(GraphicLayer& layer, Sprite* sprite);
  void ButtonsBuild();
  void TimeEntriesSort();
  void SpritesApply(bool hold, bool setSequence);

  // ---- waiting ----
  int32_t WaitLoop();
  int32_t WaitOnce(const TimeEntry* entry, uint32_t start, bool& due);
  void InterruptRun(const TimeEntry& entry);
  void ButtonScriptStart(const std::string& name);

  ScriptEngine& engine_;
  Script& t_;
  const ChoiceKind kind_;
  const OperandList args_;
  Application& app_;
  // Made first, so that the window closing the waits from now on ends this
  // choice's first wait.
  AreaList list_;
  std::vector<AreaSprite> sprites_;
  std::vector<TimeEntry> entries_;
  GraphicLayer* display_ = nullptr;
  int32_t nextIndex_ = 0;
  int32_t lastX_ = 0;  // where the last text line went
  int32_t lastY_ = 0;
  bool lastAlready_ = false;  // the line before was taken before
  ButtonIds ids_;
  int32_t idsUsed_ = 0;
  bool suspended_ = false;    // drawing was suspended when the choice began
  bool keepSprites_ = false;  // a script started from the choice shows over it
};

// ---- building -----------------------------------------------------------------

void Choice::TextCursorToNewLine() {
  auto* window = static_cast<GraphicLayer*>(engine_.TextWindowLayer);
  if (window == nullptr) return;
  const int32_t height = TextWindowCharacterHeight(engine_);
  Lock hold(GraphicsLockGet());
  if (window->CursorX == window->TextRect.left) return;
  window->CursorX = window->TextRect.left;
  window->CursorY = Add(window->CursorY, height);
}

bool Choice::AlreadyChosen(int32_t index, int32_t jumpTarget) const {
  if (app_.SelectIDAutoSet) {
    return t_.readFlags != nullptr && jumpTarget >= 0 && jumpTarget < t_.CodeCount() && t_.readFlags[jumpTarget] != 0;
  }
  return t_.choiceIdSet != 0 && SelectMemoryGet(t_.choiceId, index);
}

void Choice::LayerMissingShow(const char* command, const char* what, int32_t layer, int32_t index) {
  const std::string text = std::string(what) + " Graphic Layer Not Found\n\nCommand[" + command + "]\nScripte[" +
                           t_.name + "]\n\nGraphicLayerNumber[" + std::to_string(layer) + "]\nSelectLine[" +
                           std::to_string(static_cast<int64_t>(index) + 1) + "]";
  MessageBoxShow(nullptr, text.c_str(), kGraphicLayerErrorCaption, MB_OK | MB_ICONERROR);
}

Sprite* Choice::Keep(GraphicLayer& layer, Sprite* sprite) {
  if (sprite != nullptr) sprites_.push_back(AreaSprite{layer.Number, sprite->Id});
  return sprite;
}

Sprite* Choice::PatternSprite(GraphicLayer* display, GraphicLayer* base, int32_t pattern, int32_t x, int32_t y,
                              bool visible) {
  if (display == nullptr || base == nullptr || pattern < 0) return nullptr;
  auto sprite = std::make_unique<Sprite>();
  {
    Lock hold(GraphicsLockGet());
    if (!SpriteCharacterSet(*sprite, &base->Image, pattern, x, y, 0, visible ? 1 : 0)) return nullptr;
  }
  // Added without holding the lock: a full layer reports it in a box.
  return Keep(*display, LayerSpriteAdd(*display, std::move(sprite)));
}

// A sprite that shows nothing for `delay` ms, then the pattern's cells.
Sprite* Choice::DelayedPatternSprite(GraphicLayer* display, GraphicLayer* base, int32_t pattern, int32_t x, int32_t y,
                                     int32_t delay) {
  if (display == nullptr || base == nullptr || pattern < 0) return nullptr;
  auto sprite = std::make_unique<Sprite>();
  {
    Lock hold(GraphicsLockGet());
    const CellTable& cells = base->Image.Cells;
    if (pattern >= cells.GroupCount()) return nullptr;
    const int32_t from = cells.GroupStarts[pattern];
    const int32_t count = cells.GroupLengths[pattern];
    std::vector<CellRecord> records;
    records.reserve(static_cast<size_t>(count) + 1);
    CellRecord blank{};
    blank.Duration = delay;
    blank.Type = kCellShow;
    // The blank cell plays on in the pattern's own mode; a pattern that
    // stands still is played once, so that it comes after the delay.
    blank.Mode = count > 0 && cells.Records[from].Mode != 0 ? cells.Records[from].Mode : 4;
    records.push_back(blank);
    for (int32_t i = 0; i < count; ++i) records.push_back(cells.Records[from + i]);
    SpriteCellsSet(*sprite, &base->Image, x, y, 0, 1, records.data(), static_cast<int32_t>(records.size()));
  }
  return Keep(*display, LayerSpriteAdd(*display, std::move(sprite)));
}

Sprite* Choice::TextSprite(const char* text, int32_t color, int32_t x, int32_t y, bool visible) {
  if (display_ == nullptr) return nullptr;
  const auto* window = static_cast<const GraphicLayer*>(engine_.TextWindowLayer);
  const int32_t slot = window != nullptr ? window->FontSlot : 0;
  Sprite* sprite = Keep(*display_, LayerTextSpriteCreate(*display_, text, slot, color, x, y, -1, -1, -1));
  if (sprite != nullptr && visible) {
    Lock hold(GraphicsLockGet());
    sprite->Visible = 1;
    SpriteInvalidate(*sprite);
  }
  return sprite;
}

void Choice::Scan() {
  const CompiledScript& c = t_.compiled;
  int32_t p = t_.nextPc;
  int32_t depth = 0;
  do {
    const ScriptItem* item = c.ItemAt(p);
    if (item == nullptr || item->type != kItemCommand) {
      if (item != nullptr && Named(c, *item, "{")) ++depth;
      if (item != nullptr && Named(c, *item, "}")) --depth;
      ++p;
      continue;
    }
    const int32_t length = std::max<int32_t>(c.InstructionLength(p), kCommandHeaderWords);
    if (depth == 1) {
      LineOperands line;
      line.at = p;
      line.jumpTarget = Add(p, length);
      const int32_t n = std::max<int32_t>(0, std::min<int32_t>(length, c.CodeCount() - p) - kCommandHeaderWords);
      line.ops.reserve(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        line.ops.push_back(ScriptOperandAddress(engine_, t_, c.code[p + kCommandHeaderWords + i]));
      }
      LineTake(c.ItemName(*item), line);
    }
    p = Add(p, length);
  } while (depth > 0 && p >= 0 && p < c.CodeCount());
}

void Choice::LineTake(const char* name, const LineOperands& line) {
  const OperandList a = line.Args();
  const auto is = [&](const char* n) { return std::strcmp(name, n) == 0; };
  if (is(kExpressionCommandName)) {
    Assignment(line);
    return;
  }
  // Lines that take no index.
  if (is("Case2") && a.Int(0) == 0) return;
  if (is("MouseKeyCase") && (a.Int(0) < kAreaButtonLeft || a.Int(0) > kAreaWheelDown)) return;
  if ((is("KeyTableCase") || is("TimeInterrupt")) && a.Count() == 0) return;

  const bool known = is("Case") || is("Case2") || is("MouseCase") || is("MouseCase2") || is("IndicateCase") ||
                     is("IndicateUsualCase") || is("IndicateUsualTimeCase") || is("MouseKeyCase") ||
                     is("KeyTableCase") || is("TimeInterrupt") || is("AlreadyIndicatePreceding");
  if (!known) return;  // KeyCase and every other command

  const int32_t index = nextIndex_;
  if (nextIndex_ < INT32_MAX) ++nextIndex_;
  const bool already = AlreadyChosen(index, line.jumpTarget);

  if (is("Case")) {
    CaseLine(a, 0, index, line, already);
  } else if (is("Case2")) {
    CaseLine(a, 1, index, line, already);
  } else if (is("MouseCase")) {
    MouseCaseLine(a, false, index, line);
  } else if (is("MouseCase2")) {
    MouseCaseLine(a, true, index, line);
  } else if (is("MouseKeyCase")) {
    MouseKeyCaseLine(a, index, line);
  } else if (is("KeyTableCase")) {
    int32_t keys[kAreaKeySequenceMax] = {};
    const int32_t n = std::min<int32_t>(a.Count(), kAreaKeySequenceMax);
    for (int32_t i = 0; i < n; ++i) keys[i] = a.Int(i);
    if (Area* area = list_.AreaCreate(index)) {
      AreaKeySequenceSet(*area, keys, n);
      area->JumpTarget = line.jumpTarget;
    }
  } else if (is("TimeInterrupt")) {
    entries_.push_back(TimeEntry{kEntryInterrupt, a.Int(0), line.jumpTarget});
  } else if (is("AlreadyIndicatePreceding")) {
    AlreadyIndicateLine(a, index);
  } else {
    IndicateLine(name, a, index);
  }
  lastAlready_ = already;
}

// Case (text[, x, y[, left, top, right, bottom[, focus sound[, select
// sound]]]]); Case2 has its condition first.
void Choice::CaseLine(const OperandList& a, int32_t first, int32_t index, const LineOperands& line, bool already) {
  const auto& position = app_.SelectPositionSettings;  // layer, x offset, y offset, x step, y step
  const auto& mode =
      app_.SelectModeSettings;  // normal, focus, already normal, already focus, mode, cursor layer, pattern
  const int32_t stepY = position[4];
  const int32_t n = a.Count() - first;

  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int32_t layerX = 0;
  int32_t layerY = 0;
  int32_t textRight = 0;
  int32_t imageWidth = 0;
  bool textRect = false;
  if (display_ != nullptr) {
    Lock hold(GraphicsLockGet());
    cursorX = display_->CursorX;
    cursorY = display_->CursorY;
    layerX = TruncInt32(display_->X);
    layerY = TruncInt32(display_->Y);
    textRect = !display_->TextRect.Empty();
    textRight = display_->TextRect.right;
    imageWidth = display_->Image.Width;
  }
  int32_t x = Add(static_cast<int64_t>(index) * position[3] + cursorX, position[1]);
  int32_t y = Add(static_cast<int64_t>(index) * stepY + cursorY, position[2]);
  if (n >= 3 && a.Int(first + 1) >= 0 && a.Int(first + 2) >= 0) {
    x = a.Int(first + 1);
    y = a.Int(first + 2);
  }

  Area* area = list_.AreaCreate(index);
  if (area == nullptr) return;
  area->JumpTarget = line.jumpTarget;
  area->SelectCursor = 1;
  if (n >= 7) {
    AreaRectSet(*area, a.Int(first + 3), a.Int(first + 4), a.Int(first + 5), a.Int(first + 6));
  } else if (textRect) {
    AreaRectSet(*area, layerX, Add(static_cast<int64_t>(layerY) + y, -5), Add(layerX, textRight),
                Add(static_cast<int64_t>(layerY) + y, stepY));
  } else {
    const WindowScreen* screen = GameScreenGet();
    const int32_t width = display_ != nullptr && imageWidth > 0 ? imageWidth
                          : screen != nullptr                   ? screen->Width
                                                                : app_.WindowSize.width;
    AreaRectSet(*area, layerX, Add(static_cast<int64_t>(layerY) + y, -(stepY / 2)), Add(layerX, width),
                Add(static_cast<int64_t>(layerY) + y + stepY / 2, stepY));
  }
  if (n >= 8 && a.Int(first + 7) >= 0) area->FocusSound = a.Int(first + 7);
  if (n >= 9 && a.Int(first + 8) >= 0) area->SelectSound = a.Int(first + 8);

  // Colours of -1 are the text window's.
  const auto* window = static_cast<const GraphicLayer*>(engine_.TextWindowLayer);
  const int32_t windowColor = window != nullptr ? window->TextColor : 0xFFFFFF;
  const auto resolved = [&](int32_t color) { return color == -1 ? windowColor : color; };
  const char* text = a.Text(first);
  if (mode[4] == kModeTwoColours) {
    int32_t normal = resolved(mode[0]);
    int32_t focus = resolved(mode[1]);
    if (already && mode[2] != -1) normal = mode[2];
    if (already && mode[3] != -1) focus = mode[3];
    area->NormalSprite = TextSprite(text, normal, x, y, true);
    area->FocusSprite = TextSprite(text, focus, x, y, false);
  } else if (mode[4] == kModeCursor) {
    area->NormalSprite = TextSprite(text, resolved(mode[0]), x, y, true);
    area->FocusSprite = PatternSprite(display_, Layer(mode[5]), mode[6], x, y, false);
  }
  lastX_ = x;
  lastY_ = y;
}

// MouseCase (left, top, right, bottom[, display layer, base layer, x, y,
// normal, focus[, focus sound[, select sound[, flags]]]]); MouseCase2 has
// its enabled switch first and a disabled pattern after the focus one.
void Choice::MouseCaseLine(const OperandList& a, bool withEnabled, int32_t index, const LineOperands& line) {
  const int32_t o = withEnabled ? 1 : 0;
  const bool enabled = !withEnabled || a.Int(0) != 0;
  Area* area = list_.AreaCreate(index);
  if (area == nullptr) return;
  AreaRectSet(*area, a.Int(o), a.Int(o + 1), a.Int(o + 2), a.Int(o + 3));
  area->JumpTarget = line.jumpTarget;
  area->SelectCursor = enabled ? 1 : 0;
  area->Disabled = enabled ? 0 : 1;

  const int32_t looks = withEnabled ? 12 : 10;  // the operand count that brings the sprites
  if (a.Count() >= looks) {
    const int32_t displayNumber = a.Int(o + 4);
    const int32_t baseNumber = a.Int(o + 5);
    GraphicLayer* display = Layer(displayNumber);
    GraphicLayer* base = Layer(baseNumber);
    const int32_t x = a.Int(o + 6);
    const int32_t y = a.Int(o + 7);
    const int32_t normal = a.Int(o + 8);
    const int32_t focus = a.Int(o + 9);
    const int32_t disabled = withEnabled ? a.Int(o + 10) : -1;
    if (normal >= 0 || focus >= 0 || disabled >= 0) {
      if (display == nullptr) LayerMissingShow("MouseCase", "Display", displayNumber, index);
      if (base == nullptr) LayerMissingShow("MouseCase", "Sprite Base", baseNumber, index);
    }
    area->NormalSprite = PatternSprite(display, base, normal, x, y, enabled);
    area->FocusSprite = PatternSprite(display, base, focus, x, y, false);
    if (withEnabled) area->DisabledSprite = PatternSprite(display, base, disabled, x, y, !enabled);
  }
  const int32_t after = looks;  // operand index of the focus sound
  if (a.Count() > after && a.Int(after) >= 0) area->FocusSound = a.Int(after);
  if (a.Count() > after + 1 && a.Int(after + 1) >= 0) area->SelectSound = a.Int(after + 1);
  if (a.Count() > after + 2 && a.Int(after + 2) >= 0) {
    const int32_t flags = a.Int(after + 2);
    if ((flags & kLineNoSelectCursor) != 0) area->SelectCursor = 0;
    if ((flags & kLineNoHoverFromFocus) != 0) area->NoHoverFromFocus = 1;
    if ((flags & kLineNotChoosable) != 0) area->NotChoosable = 1;
    if ((flags & kLineNotNavigable) != 0) area->NotNavigable = 1;
  }
}

// MouseKeyCase (button[, left, top, right, bottom[, display layer, base
// layer, x, y, normal, focus[, focus sound[, select sound[, flags]]]]]).
void Choice::MouseKeyCaseLine(const OperandList& a, int32_t index, const LineOperands& line) {
  Area* area = list_.AreaCreate(index);
  if (area == nullptr) return;
  AreaButtonSet(*area, a.Int(0));
  area->JumpTarget = line.jumpTarget;
  if (a.Count() >= 5) {
    // A button with a rectangle answers only there (an all-zero one: anywhere).
    area->Rect = ScreenRect{a.Int(1), a.Int(2), a.Int(3), a.Int(4)};
    area->NotNavigable = 1;
  }
  if (a.Count() >= 11) {
    GraphicLayer* display = Layer(a.Int(5));
    GraphicLayer* base = Layer(a.Int(6));
    area->NormalSprite = PatternSprite(display, base, a.Int(9), a.Int(7), a.Int(8), true);
    area->FocusSprite = PatternSprite(display, base, a.Int(10), a.Int(7), a.Int(8), false);
  }
  if (a.Count() >= 12 && a.Int(11) >= 0) area->FocusSound = a.Int(11);
  if (a.Count() >= 13 && a.Int(12) >= 0) area->SelectSound = a.Int(12);
  if (a.Count() >= 14 && (a.Int(13) & kLineHeldButton) != 0) area->RepeatOrHeld = 1;
}

// IndicateCase (left, top, right, bottom[, display layer, base layer, x, y,
// normal, hover[, hover sound]]); IndicateUsualCase (display layer, base
// layer, x, y, hover[, sound]); IndicateUsualTimeCase (delay, display layer,
// base layer, x, y, hover[, sound]): hover zones, the usual ones over every
// point.
void Choice::IndicateLine(const char* name, const OperandList& a, int32_t index) {
  Area* area = list_.AreaCreate(index);
  if (area == nullptr) return;
  area->Disabled = 1;
  area->NotNavigable = 1;
  int32_t sound = -1;
  if (std::strcmp(name, "IndicateCase") == 0) {
    AreaRectSet(*area, a.Int(0), a.Int(1), a.Int(2), a.Int(3));
    if (a.Count() >= 10) {
      GraphicLayer* display = Layer(a.Int(4));
      GraphicLayer* base = Layer(a.Int(5));
      area->NormalSprite = PatternSprite(display, base, a.Int(8), a.Int(6), a.Int(7), true);
      area->FocusSprite = PatternSprite(display, base, a.Int(9), a.Int(6), a.Int(7), false);
    }
    if (a.Count() >= 11) sound = a.Int(10);
  } else {
    AreaRectSet(*area, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    const bool timed = std::strcmp(name, "IndicateUsualTimeCase") == 0;
    const int32_t o = timed ? 1 : 0;
    if (a.Count() >= 5 + o) {
      GraphicLayer* display = Layer(a.Int(o));
      GraphicLayer* base = Layer(a.Int(o + 1));
      const int32_t x = a.Int(o + 2);
      const int32_t y = a.Int(o + 3);
      const int32_t pattern = a.Int(o + 4);
      area->FocusSprite = timed ? DelayedPatternSprite(display, base, pattern, x, y, a.Int(0))
                                : PatternSprite(display, base, pattern, x, y, false);
    }
    if (a.Count() >= 6 + o) sound = a.Int(5 + o);
  }
  area->Kind = kAreaHover;
  if (sound >= 0) area->FocusSound = sound;
}

// AlreadyIndicatePreceding (display layer, base layer[, x, y], not chosen,
// chosen): a mark of the line before, at the last text line's place without
// a position.
void Choice::AlreadyIndicateLine(const OperandList& a, int32_t index) {
  if (a.Count() != 4 && a.Count() != 6) return;
  const bool placed = a.Count() == 6;
  const int32_t displayNumber = a.Int(0);
  const int32_t baseNumber = a.Int(1);
  GraphicLayer* display = Layer(displayNumber);
  GraphicLayer* base = Layer(baseNumber);
  if (displayNumber >= 0 && display == nullptr) {
    LayerMissingShow("AlreadyIndicatePreceding", "Display", displayNumber, index);
  }
  if (baseNumber >= 0 && base == nullptr) {
    LayerMissingShow("AlreadyIndicatePreceding", "Sprite Base", baseNumber, index);
  }
  const int32_t x = placed ? a.Int(2) : lastX_;
  const int32_t y = placed ? a.Int(3) : lastY_;
  const int32_t pattern = lastAlready_ ? a.Int(placed ? 5 : 3) : a.Int(placed ? 4 : 2);
  PatternSprite(display, base, pattern, x, y, true);
}

// An assignment of the block's top level is worked out now, so that the
// lines after it see its value (the index of an element among them).
void Choice::Assignment(const LineOperands& line) {
  const OperandList a = line.Args();
  if (a.Count() == 0) return;  // the call form: the command after it gives the value
  CompiledScript& c = t_.compiled;
  if (line.at < 1) return;
  const int32_t target = c.code[line.at - 1];
  if (!c.ItemValid(target)) return;
  const int32_t type = c.items[target].type;

  const int32_t pc = t_.pc;
  t_.pc = line.at;
  ScriptResult result = ExpressionCalc(engine_, a.Count(), line.ops.data());
  t_.pc = pc;
  if (!result || result->type == kValueNone) return;

  switch (type) {
    case kItemNamedInt:
    case kItemIntConstant:
    case kItemStringName:
    case kItemFlagElement:
    case kItemStringElement:
      if (result->type == kValueText) {
        MessageBoxShow(nullptr, kSelectCalculateToString, kSelectErrorCaption, MB_OK | MB_ICONERROR);
        return;
      }
      ResultStore(engine_, t_, target, *result);
      return;
    case kItemVariable:
    case kItemIntVariable:
    case kItemStringVariable:
      ResultStore(engine_, t_, target, *result);
      return;
    default:  // texts, "Flag" without an index, symbols: nothing
      return;
  }
}

void Choice::ButtonsBuild() {
  const int32_t word = kind_ == ChoiceKind::kText ? engine_.SelectButtonFlagWord : engine_.MouseSelectButtonFlagWord;
  int32_t next = nextIndex_;
  const auto take = [&](int32_t bit, int32_t& id) {
    if ((word & bit) != 0 && next < INT32_MAX) id = next++;
  };
  take(kButtonHistory, ids_.History);
  take(kButtonErase, ids_.Erase);
  take(kButtonSkip, ids_.Skip);
  take(kButtonAutoMode, ids_.AutoMode);
  take(kButtonAlreadySkip, ids_.AlreadySkip);
  if ((word & kButtonScripts) != 0 && next < INT32_MAX) ++next;  // an id that names no area

  const AreaSettingTable& settings = engine_.AreaSettings;
  const auto button = [&](int32_t setting, int32_t id) {
    if (id != kNoId) AreaItemCreate(settings[setting], id, true, false, engine_, list_, sprites_, false);
  };
  const auto key = [&](int32_t id, int32_t code) {
    if (Area* area = list_.AreaCreate(id)) AreaKeySet(*area, code);
  };
  if (ids_.History != kNoId) {
    button(kAreaSetHistoryMode, ids_.History);
    if ((word & kButtonHistoryBack) != 0) key(ids_.History, app_.BackKey);
    if ((word & kButtonHistoryWheel) != 0) {
      if (Area* area = list_.AreaCreate(ids_.History)) AreaButtonSet(*area, kAreaWheelUp);
    }
    if ((word & kButtonHistoryPageUp) != 0) key(ids_.History, app_.PageUpKey);
  }
  if (ids_.Erase != kNoId) {
    button(kAreaSetWindowErase, ids_.Erase);
    if ((word & kButtonEraseKey) != 0) key(ids_.Erase, app_.EraseKey);
  }
  button(kAreaSetSkip, ids_.Skip);
  button(kAreaSetAlreadySkip, ids_.AlreadySkip);
  button(kAreaSetAutoMode, ids_.AutoMode);

  if ((word & kButtonSubMenu) != 0 && TteTimingActive == 0 && SubMenuOffered()) {
    take(kButtonSubMenu, ids_.SubMenu);
    if (Area* area = list_.AreaCreate(ids_.SubMenu)) AreaButtonSet(*area, kAreaButtonRight);
  }
  if ((word & kButtonScripts) != 0) {
    take(kButtonScripts, ids_.ButtonBase);
    ScriptButtonAreasCreate(engine_, ids_.ButtonBase, list_, sprites_);
  }
  idsUsed_ = next;
}

// Ascending times; equal times keep their order.
void Choice::TimeEntriesSort() {
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    for (;;) {
      size_t last = n;
      for (size_t j = i + 1; j < n; ++j) {
        if (entries_[j].time < entries_[i].time) last = j;
      }
      if (last == n) break;
      std::swap(entries_[i], entries_[last]);
    }
  }
}

// Every made sprite starts its animation again, held (so that nothing moves
// before the lines are shown) or released; the first pass also tags them.
void Choice::SpritesApply(bool hold, bool setSequence) {
  Lock locked(GraphicsLockGet());
  for (const AreaSprite& made : sprites_) {
    GraphicLayer* layer = Layer(made.LayerNumber);
    Sprite* sprite = layer != nullptr ? LayerSpriteFindById(*layer, made.SpriteId) : nullptr;
    if (sprite == nullptr) continue;
    if (setSequence) sprite->Sequence = SequenceValue();
    SpriteAnimationReset(sprite);
    sprite->AnimationHold = hold ? 1 : 0;
  }
}

// ---- waiting -------------------------------------------------------------------

// One wait, for the next time entry or without limit. `due` tells that the
// entry's time has come. A wait nothing could answer (no area at all, or the
// window not taking the wait) blocks until the time comes or a request
// instead of returning at once.
int32_t Choice::WaitOnce(const TimeEntry* entry, uint32_t start, bool& due) {
  due = false;
  const auto remaining = [&]() -> int64_t {
    return static_cast<int64_t>(entry->time) - static_cast<int64_t>(timeGetTime() - start);
  };
  uint32_t ms = kInfinite;
  if (entry != nullptr) {
    const int64_t left = remaining();
    if (left < 0) {
      due = true;
      return -1;
    }
    ms = static_cast<uint32_t>(std::min<int64_t>(left, kInfinite - 1));
  }
  list_.Chosen = nullptr;
  if (list_.Head != nullptr) {
    const int32_t e = list_.AreaWaitTimeout(ms);
    if (list_.WaitResult != kAreaWaitTimedOut) return e;
    if (entry != nullptr && remaining() <= 0) {
      due = true;
      return -1;
    }
  }
  // In slices, so that a request flag set without a wake is seen too.
  GameWait wait(kWaitOnAllRequests);
  for (;;) {
    uint32_t slice = kWaitSliceMs;
    if (entry != nullptr) {
      const int64_t left = remaining();
      if (left <= 0) {
        due = true;
        return -1;
      }
      slice = static_cast<uint32_t>(std::min<int64_t>(left, slice));
    }
    if (wait.Sleep(slice)) return -1;
  }
}

// Runs an interrupt's block as if the script ended at its "}", with only
// the commands that may run there; what the block calls runs to its end
// inside it. The script's place is kept.
void Choice::InterruptRun(const TimeEntry& entry) {
  CompiledScript& c = t_.compiled;
  const ScriptItem* open = c.ItemAt(entry.blockStart);
  if (open == nullptr || open->type != kItemSymbol || !Named(c, *open, "{")) return;
  if (!c.PoolSlotValid(open->valueOffset)) return;
  const int32_t end = c.PoolIntGet(open->valueOffset);
  if (end <= entry.blockStart || end >= c.CodeCount()) return;  // no block

  const int32_t pc = t_.pc;
  const int32_t nextPc = t_.nextPc;
  const CommandEntry* command = engine_.CurrentCommand;
  const uint8_t already = engine_.CurrentAlready;
  const std::vector<int32_t> tail(c.code.begin() + end, c.code.end());
  c.code.resize(static_cast<size_t>(end));
  t_.pc = entry.blockStart;
  t_.nextPc = entry.blockStart;
  engine_.InterruptBlockActive = 1;
  ScriptStepRun(engine_);
  while (engine_.Stack.Top() != &t_ && engine_.Stack.Contains(&t_) && !WaitRequestPending(kWaitOnAllRequests)) {
    Script* top = engine_.Stack.Top();
    ScriptStepRun(engine_);
    if (top->pc >= top->CodeCount() && engine_.Stack.Contains(top) && top != &t_) engine_.Stack.Pop(top);
  }
  engine_.InterruptBlockActive = 0;
  c.code.insert(c.code.end(), tail.begin(), tail.end());
  t_.pc = pc;
  t_.nextPc = nextPc;
  engine_.CurrentCommand = command;
  engine_.CurrentAlready = already;
}

// The sub-menu or a numbered button starts its script over the choice: the
// choice stays on screen and runs again once that script has ended.
void Choice::ButtonScriptStart(const std::string& name) {
  list_.Focused = nullptr;
  list_.AreaStatesRefresh();
  keepSprites_ = true;
  DrawingSuspendedSet(1);
  kiru::ButtonScriptStart(engine_, name);
  suspended_ = false;
}

int32_t Choice::WaitLoop() {
  const bool active = args_.Count() == 0;
  const uint32_t start = timeGetTime();
  size_t next = 0;
  for (;;) {
    if (WaitRequestPending(kWaitOnAllRequests)) return -1;
    bool due = false;
    const int32_t e = WaitOnce(next < entries_.size() ? &entries_[next] : nullptr, start, due);
    if (due) {
      if (entries_[next].kind == kEntryTimeOut) return -1;
      InterruptRun(entries_[next]);
      ++next;
      continue;
    }
    if (WaitRequestPending(kWaitOnAllRequests)) return e;
    if (e < 0) continue;  // outside the lines, or the window closed the wait

    const bool here = TextWindowVisible() && !StartedByButton();
    if (e == ids_.Erase) {
      if (here) TextWindowEraseWait(engine_);
    } else if (e == ids_.History) {
      if (here) HistoryModeRun(engine_);
    } else if (e == ids_.AutoMode) {
      if (here) app_.AutoMode = !app_.AutoMode;
    } else if (e == ids_.Skip) {
      if (here) app_.SkipMode = !app_.SkipMode;
    } else if (e == ids_.AlreadySkip) {
      if (here) app_.AlreadySkipMode = !app_.AlreadySkipMode;
    } else if (e == ids_.SubMenu) {
      if (active && SubMenuOffered()) {
        ButtonScriptStart(engine_.SubMenuScriptName);
        return e;
      }
    } else if (ids_.ButtonBase != kNoId && e >= ids_.ButtonBase) {
      if (const std::string name = active ? ScriptButtonName(engine_, ids_.ButtonBase, e) : std::string();
          !name.empty()) {
        ButtonScriptStart(name);
        NowScriptState = 1;
        return e;
      }
    } else {
      return e;  // a line
    }
    ModeIconsRefresh();
  }
}

void Choice::Run() {
  // The rollback save, unless a button or the sub-menu started this script
  // (its state is in "savedata.---").
  if (!StartedByButton()) SaveDoorGet().SlotWriteNoComment(engine_, 0);

  // Built unseen; the leftovers of this level (a choice that started a
  // script and runs again) go first.
  suspended_ = DrawingSuspendedGet() != 0;
  DrawingSuspendedSet(1);
  if (engine_.LayerList != nullptr) {
    Lock hold(GraphicsLockGet());
    SpritesDeleteFrom(*engine_.LayerList, SequenceValue());
  }

  if (kind_ == ChoiceKind::kText) {
    // A click outside the lines chooses nothing and the wait goes on.
    if (Area* outside = list_.AreaCreate(-1)) {
      AreaRectSet(*outside, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
      outside->NotNavigable = 1;
    }
  }
  TextCursorToNewLine();
  display_ = Layer(app_.SelectPositionSettings[0]);
  Scan();
  if (kind_ == ChoiceKind::kText && nextIndex_ == 0 && args_.Count() == 0) {
    entries_.push_back(TimeEntry{kEntryTimeOut, 0, 0});
  }
  idsUsed_ = nextIndex_;
  if (args_.Count() == 0) ButtonsBuild();
  ModeIconsRefresh();
  if (args_.Count() == 1) entries_.push_back(TimeEntry{kEntryTimeOut, args_.Int(0), 0});
  TimeEntriesSort();
  SpritesApply(true, true);

  // Shown, through the choice transition when the screen was frozen.
  if (suspended_) {
    if (engine_.LoadedDuringDrawStop) {
      engine_.LoadedDuringDrawStop = 0;
      TransitionRun(1, -1, nullptr);
    } else if (engine_.ChoiceTransitionType > 0) {
      TransitionRun(engine_.ChoiceTransitionType, engine_.ChoiceTransitionTime, nullptr);
    }
  }
  DrawingSuspendedSet(0);
  FrameWait();

  // The first area takes the focus when the player keeps it so. Under
  // Select the list begins with the area of the clicks outside the lines:
  // it has no look and no key moves to it, so a focus there would show the
  // player nothing (and keep the pointer's line from the focus); the first
  // area after it takes the focus.
  if (app_.SelectSavedOptions[kind_ == ChoiceKind::kText ? 0 : 1]) {
    Area* first = list_.Head;
    while (first != nullptr && first->Id < 0) first = first->Next;
    if (first != nullptr) {
      list_.Focused = first;
      list_.AreaStatesRefresh();
    }
  }
  if (TteTimingActive == 1) TteStartTime = timeGetTime();
  SpritesApply(false, false);

  const int32_t e = WaitLoop();

  DrawingSuspendedSet(1);
  ModeIconsRefresh();
  if (!keepSprites_) AreaSpritesDelete(engine_, sprites_);
  if (engine_.LayerList != nullptr) {
    Lock hold(GraphicsLockGet());
    DirtyRectAll(*engine_.LayerList);
  }
  if (!suspended_) {
    DrawingSuspendedSet(0);
    FrameWait();
  }

  // The answer.
  const bool scriptStarted = keepSprites_;
  Area* chosen = e >= 0 ? list_.AreaFind(e) : nullptr;
  if (chosen != nullptr) {
    if (!scriptStarted) {
      // A line: its block runs next, read from now on. (A started script
      // runs from its start and marks what it reads itself.)
      t_.nextPc = chosen->JumpTarget;
      if (t_.readFlags != nullptr && chosen->JumpTarget >= 0 && chosen->JumpTarget < t_.CodeCount()) {
        t_.readFlags[chosen->JumpTarget] = 1;
      }
    }
    if (t_.choiceIdSet != 0) SelectMemorySet(t_.choiceId, idsUsed_, e, 1);
    if (!scriptStarted) t_.choiceIdSet = 0;
  } else if (!scriptStarted) {
    // No answer: on after the whole choice block.
    BlockSkipApply(t_);
  }

  // The presses of the choice are dealt with; a choice ends skip mode.
  if (GameInput* in = WindowDoorGet().Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
    in->EraseConsumed = in->ErasePress.load();
    in->RightConsumed = in->RightPress.load();
  }
  app_.SkipMode = false;
  list_.AreaListClear();
}

}  // namespace

int32_t TextWindowCharacterHeight(const ScriptEngine& engine) {
  const auto* window = static_cast<const GraphicLayer*>(engine.TextWindowLayer);
  std::lock_guard<std::recursive_mutex> hold(FontSlotLock());
  const FontSlotSettings* settings = FontSlotSettingsGet(window != nullptr ? window->FontSlot : 0);
  if (settings == nullptr) return 0;
  const int64_t height = settings->Font.Height;
  return ClampInt32(height < 0 ? -height : height);
}

void SelectRun(ScriptEngine& engine, ChoiceKind kind, const OperandList& args) {
  if (ApplicationGet().LoadRequest || ApplicationGet().TitleReturnRequest) return;
  Script* top = engine.Stack.Top();
  if (top == nullptr) return;
  Choice choice(engine, *top, kind, args);
  choice.Run();
}

}  // namespace kiru

// History mode (see history.h): the display layer, the text windows set
// aside while it runs, the pages laid out, clipped and freed as the player
// moves, the wait with its answers, and the voice replay.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "graphics/layer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "platform/messages.h"
#include "platform/saturate.h"
#include "script/area.h"
#include "script/area_setting.h"
#include "script/cmd_text_output.h"
#include "script/cmd_text_window.h"
#include "script/engine.h"
#include "script/history.h"
#include "script/text_window_erase.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/input.h"
#include "sound/sound.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;
using SoundHold = std::lock_guard<RecursiveLock>;

// The replay sound and the voices it cuts fade out over this long.
constexpr int32_t kReplayFadeMs = 100;

// The answers of history mode's wait; the history-indicate buttons count on
// from kIndicateBase, the voices of the pages from kHistoryVoiceAreaBase.
enum HistoryAnswer : int32_t {
  kLeaveAnywhere = 0,  // the whole picture, when there is no exit button
  kErase = 1,
  kBack = 2,
  kForward = 3,
  kWheelBack = 4,
  kWheelForward = 5,
  kExit = 6,
  kRightClick = 7,
  kPageBack = 8,
  kPageForward = 9,
  kHead = 10,
  kLast = 11,
  kIndicateBase = 12,
};

bool PageSpriteKind(int32_t kind) {
  return kind == kSpriteTextGlyph || kind == kSpriteOriginalFont || kind == kSpriteGraphicFont ||
         kind == kSpriteLineBreak;
}

// A sprite history mode made, with its place at page offset 0.
struct Made {
  GraphicLayer* layer = nullptr;
  Sprite* sprite = nullptr;
  int32_t baseY = 0;
};

// A rectangle in 64 bits (right and bottom exclusive); stored pages may hold
// any coordinates.
struct Bounds {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  bool any = false;

  void Add(int64_t l, int64_t t, int64_t r, int64_t b) {
    if (r <= l || b <= t) return;
    if (!any) {
      *this = {l, t, r, b, true};
      return;
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
  }
};

// What one page has in the scene while it is laid out.
struct PageItems {
  bool laidOut = false;
  std::vector<Made> glyphs;
  std::vector<Made> icons;          // the normal and the hover icon, those made
  Area* area = nullptr;             // the voice area, or none
  ScreenRect areaBase;              // its rectangle at page offset 0 (edges included)
  Bounds bounds;                    // relative to the text rectangle, without the line shift
  int64_t height = 0;               // the bounds' bottom and the row margin
  std::vector<int32_t> usedLayers;  // text-window group layers the page went into
};

// A layer of the text-window group while history mode runs.
struct AsideLayer {
  GraphicLayer* layer = nullptr;
  uint8_t visible = 0;
  std::vector<std::unique_ptr<Sprite>> sprites;  // its slots as they were
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int32_t endX = 0;
  int32_t endY = 0;
  uint8_t recorded = 0;
  uint8_t full = 0;
};

class HistoryMode {
 public:
  HistoryMode(ScriptEngine& engine, GraphicLayer& display, bool window)
      : engine_(engine), app_(ApplicationGet()), w_(display), window_(window) {}

  void Run();

 private:
  void TextWindowsAside();
  void TextWindowsBack();
  void AreasBuild();
  // One wait's display: the pages from the current one on.
  void Show();
  void ButtonsEnable();
  // Moves by `steps` pages (negative: back); false when the move leaves.
  bool Move(int64_t steps);
  void VoiceReplay(int32_t page);
  void ReplayStop();
  void Leave();

  void Layout(int32_t page, bool visible);
  void Place(int32_t page, int64_t offset);
  void Clip(int32_t page);
  void ItemsFree(int32_t page);

  GraphicLayer* SceneLayer(int32_t number) const {
    return engine_.LayerList != nullptr ? LayerFind(*engine_.LayerList, number) : nullptr;
  }
  bool InGroup(const GraphicLayer* layer) const {
    return std::any_of(aside_.begin(), aside_.end(), [&](const AsideLayer& a) { return a.layer == layer; });
  }
  int32_t Count() const { return static_cast<int32_t>(pages_.size()); }
  int64_t WindowHeight() const { return static_cast<int64_t>(w_.TextRect.bottom) - w_.TextRect.top; }
  static void DrawingSuspend(bool on) {
    if (WindowScreen* screen = GameScreenGet()) screen->DrawingSuspended = on ? 1 : 0;
  }

  ScriptEngine& engine_;
  Application& app_;
  GraphicLayer& w_;
  const bool window_;  // the pages show in a history window (W), not in the text windows

  AreaList list_;
  std::vector<AreaSprite> buttonSprites_;
  Area* prev_ = nullptr;
  Area* pagePrev_ = nullptr;
  Area* head_ = nullptr;
  Area* next_ = nullptr;
  Area* pageNext_ = nullptr;
  Area* last_ = nullptr;

  std::vector<AsideLayer> aside_;
  std::vector<const HistoryEntry*> pages_;  // oldest first
  std::vector<PageItems> items_;
  int32_t lastPosition_ = 0;
  int32_t current_ = 0;
  std::shared_ptr<SoundObject> replay_;  // the sound of the voice replay, or none
};

void HistoryMode::TextWindowsAside() {
  Lock hold(GraphicsLockGet());
  const int32_t groupCount = std::clamp<int32_t>(app_.TextWindowGroupCount, 0, kTextWindowGroupMax);
  for (int32_t i = 0; i < groupCount; ++i) {
    GraphicLayer* layer = SceneLayer(app_.TextWindowGroup[i]);
    if (layer == nullptr || InGroup(layer)) continue;  // a layer listed twice is set aside once
    AsideLayer a;
    a.layer = layer;
    a.visible = layer->Visible;
    LayerInvalidate(*layer);
    a.sprites.resize(static_cast<size_t>(layer->SpriteCount));
    for (int32_t k = 0; k < layer->SpriteCount; ++k) a.sprites[static_cast<size_t>(k)] = std::move(layer->Sprites[k]);
    layer->SpriteCount = 0;
    // Its frame, buttons and icons stay, as copies; the text goes aside.
    for (const std::unique_ptr<Sprite>& s : a.sprites) {
      if (!s || PageSpriteKind(s->Kind)) continue;
      auto copy = std::make_unique<Sprite>();
      SpriteCopy(*copy, *s);
      copy->Owner = layer;
      layer->Sprites[layer->SpriteCount++] = std::move(copy);
    }
    a.cursorX = layer->CursorX;
    a.cursorY = layer->CursorY;
    a.endX = layer->EndX;
    a.endY = layer->EndY;
    a.recorded = layer->HistoryRecorded;
    a.full = layer->TextFull;
    LayerVisibleSet(*layer, 0);
    aside_.push_back(std::move(a));
  }
  LayerVisibleSet(w_, 1);
  LayerTextClear(w_);
}

void HistoryMode::TextWindowsBack() {
  Lock hold(GraphicsLockGet());
  for (AsideLayer& a : aside_) {
    GraphicLayer& layer = *a.layer;
    layer.Visible = a.visible;
    LayerSpritesDeleteAll(layer);
    layer.SpriteCount = static_cast<int32_t>(a.sprites.size());
    for (size_t k = 0; k < a.sprites.size(); ++k) layer.Sprites[k] = std::move(a.sprites[k]);
    LayerInvalidate(layer);
    layer.CursorX = a.cursorX;
    layer.CursorY = a.cursorY;
    layer.EndX = a.endX;
    layer.EndY = a.endY;
    layer.HistoryRecorded = a.recorded;
    layer.TextFull = a.full;
  }
  aside_.clear();
  if (window_) LayerVisibleSet(w_, 0);
}

void HistoryMode::AreasBuild() {
  const AreaSettingTable& settings = engine_.AreaSettings;
  const auto button = [&](int32_t setting, int32_t id, bool disabled) {
    return AreaItemCreate(settings[setting], id, true, disabled, engine_, list_, buttonSprites_, false);
  };
  const auto key = [&](int32_t id, int32_t code, bool repeat) {
    if (Area* a = list_.AreaCreate(id)) AreaKeyRepeatSet(*a, code, repeat);
  };
  const auto mouse = [&](int32_t id, int32_t code) {
    Area* a = list_.AreaCreate(id);
    if (a != nullptr) AreaButtonSet(*a, code);
    return a;
  };

  key(kErase, app_.EraseKey, false);
  key(kBack, app_.BackKey, true);
  key(kBack, VK_UP, true);
  prev_ = button(kAreaSetHistoryPrev, kBack, false);
  key(kForward, app_.ForwardKey, true);
  key(kForward, VK_DOWN, true);
  next_ = button(kAreaSetHistoryNext, kForward, true);
  mouse(kWheelBack, kAreaWheelUp);
  mouse(kWheelForward, kAreaWheelDown);
  const Area* exit = button(kAreaSetHistoryExit, kExit, false);
  if (Area* right = mouse(kRightClick, kAreaButtonRight)) {
    const AreaSetting& mouseR = settings[kAreaSetHistoryMouseR];
    right->SelectSound = mouseR.Enabled != 0 && mouseR.SelectSound >= 0 ? mouseR.SelectSound : -1;
  }
  key(kPageBack, app_.PageUpKey, true);
  pagePrev_ = button(kAreaSetHistoryPagePrev, kPageBack, false);
  key(kPageForward, app_.PageDownKey, true);
  pageNext_ = button(kAreaSetHistoryPageNext, kPageForward, true);
  head_ = button(kAreaSetHistoryHead, kHead, false);
  last_ = button(kAreaSetHistoryLast, kLast, true);
  int32_t id = kIndicateBase;
  for (const MouseLeftScriptArea& node : engine_.MouseLeftScriptAreas) {
    if ((node.Setting.Flags & kAreaSettingHistoryOnly) == 0) continue;
    if (id == kHistoryVoiceAreaBase) break;  // the voices' answers start there
    AreaItemCreate(node.Setting, id++, true, false, engine_, list_, buttonSprites_, false);
  }
  // Without an exit button a click anywhere leaves.
  if (exit == nullptr) {
    const WindowScreen* screen = GameScreenGet();
    const int32_t width = screen != nullptr ? screen->Width : app_.WindowSize.width;
    const int32_t height = screen != nullptr ? screen->Height : app_.WindowSize.height;
    if (Area* all = list_.AreaCreate(kLeaveAnywhere)) AreaRectSet(*all, 0, 0, width, height);
  }
}

void HistoryMode::Layout(int32_t page, bool visible) {
  PageItems& items = items_[static_cast<size_t>(page)];
  if (items.laidOut) return;
  items = PageItems{};
  items.laidOut = true;
  const HistoryEntry& entry = *pages_[static_cast<size_t>(page)];
  const bool voice = !entry.VoiceNames.empty();
  const HistoryTextColorSetting& colors = HistoryTextColorGet();
  const int32_t color = voice ? colors.Color2 : colors.Color;
  const int64_t margin = app_.HistoryRowsMargin;

  // With a history window every line starts at the window's left edge, and
  // each layer's text goes below what the page holds already; in the text
  // windows only the lines after a line break are moved to the left edge.
  bool newLine = window_;
  int64_t origin = 0;
  int64_t layerOffset = 0;
  int64_t r1 = 0;
  int64_t r2 = 0;
  GraphicLayer* holder = nullptr;  // the layer of the last glyph
  for (size_t i = 0; i < entry.Pieces.size(); ++i) {
    const HistoryPiece& piece = entry.Pieces[i];
    if (window_ && i > 0 && piece.Layer != entry.Pieces[i - 1].Layer) {
      if (items.bounds.any) layerOffset = items.bounds.bottom;
      newLine = true;
    }
    if (piece.Kind == kSpriteLineBreak) {
      newLine = true;
      continue;
    }
    if (piece.Kind != kSpriteTextGlyph && piece.Kind != kSpriteOriginalFont && piece.Kind != kSpriteGraphicFont) {
      continue;
    }
    GraphicLayer* target = window_ ? &w_ : SceneLayer(piece.Layer);
    if (target == nullptr) target = &w_;
    if (newLine) {
      origin = piece.X;
      newLine = false;
    }
    const int32_t x = ClampInt32(static_cast<int64_t>(target->TextRect.left) + piece.X - origin);
    const int32_t y = ClampInt32(static_cast<int64_t>(target->TextRect.top) + layerOffset + piece.Y);
    auto sprite = std::make_unique<Sprite>();
    if (piece.Kind == kSpriteTextGlyph) {
      const char character[3] = {static_cast<char>(piece.CharCode[0]), static_cast<char>(piece.CharCode[1]), '\0'};
      SpriteCharSet(*sprite, character, x, y, piece.FontSlot, color, -1, -1, -1);
    } else if (piece.Kind == kSpriteOriginalFont) {
      SpriteOriginalFontCharSet(*sprite, piece.FontSlot, x, y, color, -1, -1, -1);
    } else {
      SpriteGraphicFontCharSet(*sprite, piece.FontSlot, x, y);
    }
    sprite->X = x;
    sprite->Y = y;
    sprite->Visible = visible ? 1 : 0;
    const int64_t w = sprite->W;
    const int64_t h = sprite->H;
    const int64_t top = static_cast<int64_t>(piece.Y) + layerOffset;
    items.bounds.Add(piece.X, top, piece.X + w, top + h);
    if (piece.Y == 0 && layerOffset == 0) r1 = std::max(r1, x + w);
    r2 = x + w;
    holder = target;
    if (!window_ && InGroup(target) &&
        std::find(items.usedLayers.begin(), items.usedLayers.end(), target->Number) == items.usedLayers.end()) {
      items.usedLayers.push_back(target->Number);
    }
    if (Sprite* added = LayerSpriteAdd(*target, std::move(sprite))) items.glyphs.push_back({target, added, y});
  }
  items.height = items.bounds.bottom + margin;
  if (!voice) return;

  // The voice: an area over the page (with the icon, when one is set),
  // reaching left by the icon's width.
  if (holder == nullptr) holder = &w_;
  const HistoryVoiceIcon& icon = engine_.History.VoiceIcon;
  GraphicLayer* iconLayer = icon.Set ? SceneLayer(icon.Layer) : nullptr;
  std::unique_ptr<Sprite> looks[2];
  const int32_t patterns[2] = {icon.NormalPattern, icon.HoverPattern};
  int32_t iconW = 0;
  int32_t iconH = 0;
  for (int k = 0; k < 2 && iconLayer != nullptr; ++k) {
    if (patterns[k] < 0) continue;
    auto sprite = std::make_unique<Sprite>();
    if (!SpriteCharacterSet(*sprite, &iconLayer->Image, patterns[k], 0, 0, 0, 0)) continue;
    if (!looks[0] && !looks[1]) {
      iconW = sprite->W;
      iconH = sprite->H;
    }
    looks[k] = std::move(sprite);
  }
  int32_t ix = 0;
  int32_t iy = 0;
  HistorySoundIconPlace(app_.HistorySoundIconPositionType, ClampInt32(items.bounds.top), ClampInt32(items.bounds.right),
                        ClampInt32(items.height), ClampInt32(margin), iconW, iconH, ClampInt32(r1), ClampInt32(r2),
                        app_.HistorySoundIconPositionSet.x, app_.HistorySoundIconPositionSet.y, &ix, &iy);
  Sprite* made[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    if (!looks[k]) continue;
    looks[k]->X = ClampInt32(static_cast<int64_t>(ix) + holder->TextRect.left);
    looks[k]->Y = ClampInt32(static_cast<int64_t>(iy) + holder->TextRect.top);
    if (Sprite* added = LayerSpriteAdd(*holder, std::move(looks[k]))) {
      made[k] = added;
      items.icons.push_back({holder, added, added->Y});
    }
  }

  Area* area = list_.AreaCreate(kHistoryVoiceAreaBase + page);
  if (area == nullptr) return;
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
  if (window_) {
    const int64_t x0 = static_cast<int64_t>(TruncInt32(w_.X)) + w_.TextRect.left;
    const int64_t y0 = static_cast<int64_t>(TruncInt32(w_.Y)) + w_.TextRect.top;
    left = x0 + items.bounds.left;
    top = y0 + items.bounds.top;
    right = x0 + items.bounds.right - 1;
    bottom = y0 + items.bounds.bottom - 1;
  } else {
    const int64_t x0 = TruncInt32(holder->X);
    const int64_t y0 = TruncInt32(holder->Y);
    left = x0 + holder->TextRect.left;
    top = y0 + holder->TextRect.top;
    right = x0 + holder->TextRect.right - 1;
    bottom = y0 + holder->TextRect.bottom - 1;
  }
  AreaRectSet(*area, ClampInt32(left - iconW), ClampInt32(top), ClampInt32(right), ClampInt32(bottom));
  area->SelectCursor = 1;
  area->NormalSprite = made[0];
  area->FocusSprite = made[1];
  items.area = area;
  items.areaBase = area->Rect;
}

void HistoryMode::Place(int32_t page, int64_t offset) {
  Lock hold(GraphicsLockGet());
  PageItems& items = items_[static_cast<size_t>(page)];
  for (std::vector<Made>* made : {&items.glyphs, &items.icons}) {
    for (Made& m : *made) m.sprite->Y = ClampInt32(m.baseY + offset);
  }
  if (items.area != nullptr) {
    items.area->Rect.top = ClampInt32(items.areaBase.top + offset);
    items.area->Rect.bottom = ClampInt32(items.areaBase.bottom + offset);
    items.area->Disabled = 0;
  }
}

void HistoryMode::Clip(int32_t page) {
  Lock hold(GraphicsLockGet());
  PageItems& items = items_[static_cast<size_t>(page)];
  const int64_t limit = w_.TextRect.bottom;
  bool cut = false;
  for (Made& m : items.glyphs) {
    const bool inside = static_cast<int64_t>(m.sprite->Y) + m.sprite->H <= limit;
    m.sprite->Visible = inside ? 1 : 0;
    cut = cut || !inside;
  }
  if (cut && app_.HistoryStringVisibleCompleteOnly) {
    for (Made& m : items.glyphs) m.sprite->Visible = 0;
  }
  if (items.area != nullptr) {
    if (!items.icons.empty() &&
        static_cast<int64_t>(items.icons.front().sprite->Y) + items.icons.front().sprite->H > limit) {
      items.area->Disabled = 1;
    }
    const int64_t bottom = limit + TruncInt32(w_.Y);
    if (items.area->Rect.bottom > bottom) items.area->Rect.bottom = ClampInt32(bottom);
  }
}

void HistoryMode::ItemsFree(int32_t page) {
  PageItems& items = items_[static_cast<size_t>(page)];
  if (!items.laidOut) return;
  {
    Lock hold(GraphicsLockGet());
    for (std::vector<Made>* made : {&items.glyphs, &items.icons}) {
      for (Made& m : *made) LayerSpriteDelete(*m.layer, m.sprite);
    }
  }
  if (items.area != nullptr) list_.AreaDelete(items.area->Id);
  items = PageItems{};
}

void HistoryMode::ButtonsEnable() {
  Lock hold(GraphicsLockGet());
  const int32_t back = current_ == 0 ? 1 : 0;
  for (Area* a : {prev_, pagePrev_, head_}) {
    if (a != nullptr) a->Disabled = back;
  }
  // Without a history window the forward buttons stay off; the keys and the
  // wheel still move forward.
  if (!window_) return;
  const int32_t forward = current_ == lastPosition_ ? 1 : 0;
  for (Area* a : {next_, pageNext_, last_}) {
    if (a != nullptr) a->Disabled = forward;
  }
}

void HistoryMode::Show() {
  DrawingSuspend(true);
  // The areas of the pages that go: nothing may point at them.
  list_.Focused = nullptr;
  list_.Chosen = nullptr;
  for (int32_t i = 0; i < std::min(current_, Count()); ++i) ItemsFree(i);
  int32_t after = current_;
  if (window_) {
    // From the current page down while the pages before it leave room.
    for (int64_t offset = 0; after < Count() && offset <= WindowHeight(); ++after) {
      Layout(after, false);
      Place(after, offset);
      Clip(after);
      offset += items_[static_cast<size_t>(after)].height;
    }
  } else if (current_ < Count()) {
    Layout(current_, true);
    after = current_ + 1;
  }
  for (int32_t i = after; i < Count(); ++i) ItemsFree(i);

  Lock hold(GraphicsLockGet());
  LayerInvalidate(w_);
  if (!window_) {
    const std::vector<int32_t> none;
    const std::vector<int32_t>& used = current_ < Count() ? items_[static_cast<size_t>(current_)].usedLayers : none;
    for (const AsideLayer& a : aside_) {
      const bool on = std::find(used.begin(), used.end(), a.layer->Number) != used.end();
      LayerVisibleSet(*a.layer, on ? 1 : 0);
    }
    LayerVisibleSet(w_, 1);
  }
}

bool HistoryMode::Move(int64_t steps) {
  int64_t index = current_;
  if (steps > 0 && app_.HistoryExitToNextFlag && index + steps > lastPosition_) return false;
  index = std::clamp<int64_t>(index + steps, 0, lastPosition_);
  current_ = static_cast<int32_t>(index);
  return true;
}

void HistoryMode::ReplayStop() {
  if (!replay_) return;
  SoundManager& m = engine_.SoundManager;
  replay_->StopToFade(kReplayFadeMs);  // sleeps: without the sound lock
  SoundHold hold(SoundLockGet());
  if (SoundManagerFind(m, replay_->SoundNumber) == replay_) SoundManagerDelete(m, replay_->SoundNumber);
  replay_.reset();
}

void HistoryMode::VoiceReplay(int32_t page) {
  ReplayStop();
  SoundManager& m = engine_.SoundManager;
  SoundHold hold(SoundLockGet());
  if (!app_.KeyinSoundNoStop) {
    // The voices still playing fade out over 100 ms; the fade timer does it.
    for (const std::shared_ptr<SoundObject>& s : m.Sounds) {
      if (s->Playing == 1 && s->Loop == 0 && SoundManagerAutomodeCheck(m, s->SoundNumber)) {
        s->StopAfterFade = 1;
        s->FadeTarget = 0;
        s->FadeRate = SoundFadeRateNonZero(-s->Volume * (1.0 / kReplayFadeMs));
      }
    }
  }
  // The replay number, else one above the highest number in use (the list
  // is sorted); with no sound at all 1, as 0 never sounds.
  int32_t number = app_.HistorySoundNumber;
  if (!app_.HistorySoundNumberSet) {
    number = m.Sounds.empty() ? 1 : m.Sounds.back()->SoundNumber;
    if (!m.Sounds.empty() && number < INT32_MAX) ++number;
  }
  SoundManagerDelete(m, number);
  replay_ = SoundManagerCreate(m, number);
  replay_->Load(pages_[static_cast<size_t>(page)]->VoiceNames);
  replay_->PlayOnce();
}

void HistoryMode::Leave() {
  if (GameInput* in = WindowDoorGet().Input()) {
    in->DecideConsumed = in->DecidePress.load();
    in->LeftConsumed = in->LeftPress.load();
  }
  ReplayStop();
  AreaSpritesDelete(engine_, buttonSprites_);
  list_.Focused = nullptr;
  list_.Chosen = nullptr;
  for (int32_t i = 0; i < Count(); ++i) ItemsFree(i);
  TextWindowsBack();
  GameScreenRedraw();
}

void HistoryMode::Run() {
  WindowDoor& window = WindowDoorGet();
  const bool saveEnable = app_.SaveEnable.exchange(false);
  const bool menuTaken = app_.PopmenuDisableHistoryMode && window.PopupMenuTakeAway();

  TextWindowsAside();

  const HistoryRing& ring = engine_.History.Ring;
  for (int32_t i = 0; i < ring.Count(); ++i) pages_.push_back(&ring.Page(i));
  items_.resize(pages_.size());
  lastPosition_ = std::max(Count() - 1, 0);
  if (window_) {
    // The last position: the first page from which every later one fits.
    DrawingSuspend(true);
    int64_t used = 0;
    for (int32_t i = Count() - 1; i >= 0; --i) {
      Layout(i, false);
      used += items_[static_cast<size_t>(i)].height;
      if (used > WindowHeight()) break;
      lastPosition_ = i;
    }
    DrawingSuspend(false);
  }

  AreasBuild();

  current_ = lastPosition_;
  for (;;) {
    ButtonsEnable();
    Show();
    DrawingSuspend(false);
    if (engine_.LayerList != nullptr) {
      Lock hold(GraphicsLockGet());
      DirtyRectAll(*engine_.LayerList);
    }
    GameScreenRedraw();

    list_.DropFocusOnLeave = 1;
    list_.QuietStart = 1;
    list_.Focused = nullptr;
    list_.Chosen = nullptr;
    const int32_t n = list_.AreaWait();
    if (app_.LoadRequest || app_.TitleReturnRequest || list_.Closed != 0) break;

    const int64_t pageSteps = window_ ? std::max<int64_t>(engine_.HistoryPageSize, 0) : 1;
    bool stay = true;
    switch (n) {
      case kErase: {
        const auto* text = static_cast<const GraphicLayer*>(engine_.TextWindowLayer);
        if (text != nullptr && text->Visible != 0) {
          TextWindowEraseWait(engine_);
        } else {
          stay = false;
        }
        break;
      }
      case kBack:
      case kWheelBack:
        stay = Move(-1);
        break;
      case kForward:
      case kWheelForward:
        stay = Move(1);
        break;
      case kPageBack:
        stay = Move(-pageSteps);
        break;
      case kPageForward:
        stay = Move(pageSteps);
        break;
      case kHead:
        current_ = 0;
        break;
      case kLast:
        current_ = lastPosition_;
        break;
      default:
        if (n >= kHistoryVoiceAreaBase && n - kHistoryVoiceAreaBase < Count()) {
          VoiceReplay(n - kHistoryVoiceAreaBase);
        } else {
          stay = false;  // the exit button, the right button, a click anywhere, an indicate button
        }
        break;
    }
    if (!stay) break;
  }

  Leave();
  if (menuTaken) window.PopupMenuGiveBack();
  app_.SaveEnable = saveEnable;
  list_.AreaListClear();
}

}  // namespace

void HistoryModeRun(ScriptEngine& engine) {
  const HistoryWindowSetting& setting = HistoryWindowGet();
  if (!setting.On && engine.History.Ring.Count() == 0) return;
  if (engine.LayerList == nullptr) return;
  GraphicLayer* display = LayerFind(*engine.LayerList, setting.On ? setting.Layer : engine.TextWindowNumber);
  if (display == nullptr) return;
  HistoryMode mode(engine, *display, setting.On);
  mode.Run();
}

}  // namespace kiru

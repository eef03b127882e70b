// The save-data commands (see cmd_save_data.h).
#include "script/cmd_save_data.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "graphics/blit.h"
#include "graphics/compose.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/text_layout.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "script/engine.h"
#include "script/mode_icons.h"
#include "script/save_data.h"
#include "shell/application.h"
#include "shell/game_wait.h"

namespace kiru {

namespace {

using Lock = std::lock_guard<RecursiveLock>;

// How often SaveDataLoad looks whether the frame thread has captured the screen.
constexpr uint32_t kCapturePollMs = 10;
// The widest field the date formatter pads to.
constexpr size_t kFieldWidthMax = 255;
// The comments are read as into buffers of 256 bytes.
constexpr size_t kCommentReadMax = 255;

// The characters that may not begin a line of the wrapped comment.
constexpr char kLineStartCharacters[] =
    "\x81\x41\x81\x42\x81\x76\x81\x78\x81\x6e\x81\x7a\x81\x6a\x81\x49\x81\x48\x81\x40\x82\xc1\x83\x62\x83\x40\x83\x42"
    "\x83\x44\x83\x46\x83\x48";
// Two bytes forming one double-byte character, so WrappedTextPut can place it with a single call.
constexpr char kEllipsis[] = "\x81\x63";

ScriptResult Int(int32_t v) { return ScriptValue::Int(v); }

// Cut to `limit` bytes, never inside a double-byte character.
std::string CutAtCharacter(std::string_view text, size_t limit) {
  // Steps by whole characters and stops before the one that would pass the limit: three
  // double-byte characters cut to 5 bytes give 4.
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = SjisCharLength(text.data() + pos, text.data() + text.size());
    if (pos + n > limit) break;
    pos += n;
  }
  return std::string(text.substr(0, pos));
}

// The text without its first `skip` bytes; a character the cut would split
// is left out whole.
std::string SkipBytes(const std::string& text, int32_t skip) {
  // A skip of 3 on double-byte text moves pos to 2 and then to 4, so the second character goes
  // entirely. A skip of zero or less returns the whole text, and one that reaches the end returns
  // an empty string.
  if (skip <= 0) return text;
  size_t pos = 0;
  while (pos < text.size() && pos < static_cast<size_t>(skip)) {
    pos += SjisCharLength(text.data() + pos, text.data() + text.size());
  }
  return pos < text.size() ? text.substr(pos) : std::string();
}

// A single-byte character never matches. The table is walked two bytes at a time, which keeps the
// pairs aligned, so the end of one entry and the start of the next cannot pass for a character.
bool LineStartCharacter(const char* c) {
  if (!SjisIsLead(static_cast<uint8_t>(c[0])) || c[1] == '\0') return false;
  for (size_t i = 0; i + 1 < sizeof kLineStartCharacters; i += 2) {
    if (c[0] == kLineStartCharacters[i] && c[1] == kLineStartCharacters[i + 1]) return true;
  }
  return false;
}

// A line's font: each value below 0 (a colour of -1) is the display font's.
SaveDataDisplayFont FontResolve(const SaveDataDisplayFont& line, const SaveDataDisplayFont& display) {
  // Each value is chosen on its own: a line of slot -1, effect 3, colour -1 over a display font of
  // slot 2, effect 0 gives slot 2, effect 3 and the display colour. Colour is compared with -1 and
  // not by sign, so other negative colours count as the line's own.
  SaveDataDisplayFont f;
  f.Slot = line.Slot >= 0 ? line.Slot : display.Slot;
  f.Effect = line.Effect >= 0 ? line.Effect : display.Effect;
  f.Color = line.Color != -1 ? line.Color : display.Color;
  return f;
}

// Values without an operand keep what they had. Passing -1 for a line's font hands that value back
// to the display font in FontResolve.
void FontValuesSet(SaveDataDisplayFont& font, const OperandList& args) {
  if (args.Has(0)) font.Slot = args.Int(0);
  if (args.Has(1)) font.Effect = args.Int(1);
  if (args.Has(2)) font.Color = args.Int(2);
}

// Puts DefaultTextEffect back on every way out.
class DefaultEffectScope {
 public:
  // saved_ is initialised before the body runs, so it holds the old effect when the new one is
  // written.
  explicit DefaultEffectScope(int32_t effect) : saved_(ApplicationGet().DefaultTextEffect) {
    ApplicationGet().DefaultTextEffect = effect;
  }
  ~DefaultEffectScope() { ApplicationGet().DefaultTextEffect = saved_; }
  // Not copyable, since a second object would put the old effect back at its own, different
  // moment.
  DefaultEffectScope(const DefaultEffectScope&) = delete;
  DefaultEffectScope& operator=(const DefaultEffectScope&) = delete;

 private:
  int32_t saved_;
};

// In accelerated drawing the frame thread captures the picture before a
// load takes the scene away, unless drawing is suspended already.
void CaptureAwait() {
  // Raises a request on the layer list and polls until it is cleared. It returns at once when no
  // picture can be expected: no window, no accelerated drawing, drawing suspended or no layers.
  WindowScreen* window = GameScreenGet();
  if (window == nullptr || !Direct3DDrawingActive() || window->DrawingSuspended.load()) return;
  LayerList* list = window->Layers.get();
  if (list == nullptr) return;
  {
    Lock hold(GraphicsLockGet());
    list->CaptureRequested = 1;
  }
  for (;;) {
    {
      // The lock is held for the look alone. Kept through the sleep, it would shut out the frame
      // thread, which needs it to do its pass and clear the request.
      Lock hold(GraphicsLockGet());
      if (list->CaptureRequested == 0) return;
    }
    // Ends the wait when drawing is suspended or the game is quitting, as the capture might then
    // never come and the loop would not end.
    if (window->DrawingSuspended.load() || ApplicationGet().QuitRequested.load()) return;
    SleepMs(kCapturePollMs);
  }
}

// The slot's thumbnail as an image of the thumbnail size (empty without one).
std::unique_ptr<Surface> ThumbnailSurface(int32_t slot) {
  // The result is never null, so ThumbnailSpriteAdd can read its size without a test. A picture
  // already of the wanted size is returned as decoded; for another size, such as 160 by 120 with
  // 80 by 60 wanted, it is decoded once more and stretched into a new 32-bit surface.
  auto surface = std::make_unique<Surface>();
  std::vector<uint8_t> bmp;
  if (!SaveDataThumbnailRead(slot, bmp) || bmp.empty()) return surface;
  // The first decode works on a copy, so whatever it does to the buffer, the second one starts
  // from the bytes as read.
  std::vector<uint8_t> copy = bmp;
  if (!surface->SurfaceLoadMemory(copy.data(), copy.size())) return surface;
  int32_t width = 0;
  int32_t height = 0;
  SaveDataThumbnailSizeGet(width, height);
  if (surface->Width == width && surface->Height == height) return surface;
  Surface decoded;
  if (!decoded.SurfaceLoadMemory(bmp.data(), bmp.size())) return surface;
  if (decoded.HasColor()) decoded.Kind = kSurfaceOpaque;
  if (!surface->SurfaceCreate(width, height, 32)) return surface;
  SurfaceStretchBlt(*surface, 0, 0, width, height, decoded, 0, 0, decoded.Width, decoded.Height);
  return surface;
}

void ThumbnailSpriteAdd(GraphicLayer& layer, int32_t slot, const SaveDataDisplaySettings& s) {
  auto sprite = std::make_unique<Sprite>();
  SpriteSurfaceOwn(*sprite, ThumbnailSurface(slot));
  // Taken from the sprite once it owns the surface; the raw pointer is good for as long as the
  // sprite keeps that surface.
  Surface* surface = sprite->OwnedSurface.get();
  // One cell covering the whole surface from its top left corner.
  const CellRecord cell{0, 0, surface->Width, surface->Height, 0, 0, 0, kCellShow};
  SpriteCellsSet(*sprite, surface, s.ThumbnailX, s.ThumbnailY, 0, 1, &cell, 1);
  sprite->Kind = kSpriteOwnedImage;
  LayerSpriteAdd(layer, std::move(sprite));
}

void TextSpriteAdd(GraphicLayer& layer, const std::string& text, int32_t x, int32_t y, const SaveDataDisplayFont& f) {
  // When no sprite can be made, the text is left out and the rest of the layer is still built.
  if (Sprite* sprite = LayerTextSpriteCreate(layer, text.c_str(), f.Slot, f.Color, x, y, f.Effect, -1, -1)) {
    sprite->Visible = 1;
    SpriteInvalidate(*sprite);
  }
}

// Line 2 wrapped into its rectangle; a text that does not fit ends with an
// ellipsis.
void WrappedTextPut(GraphicLayer& layer, const std::string& text, const ScreenRect& rect,
                    const SaveDataDisplayFont& f) {
  // The characters are placed through the layer's own text rectangle, cursor and end position, so
  // these are saved here, lent to this text and put back at the end.
  const ScreenRect savedRect = layer.TextRect;
  const int32_t saved[4] = {layer.CursorX, layer.CursorY, layer.EndX, layer.EndY};
  layer.TextRect = rect;
  layer.CursorX = layer.EndX = rect.left;
  layer.CursorY = layer.EndY = rect.top;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const size_t n = SjisCharLength(p, end);
    // One character as a terminated string of its own, which is the form both the line-start test
    // and the placing call take.
    const char character[3] = {p[0], n > 1 ? p[1] : '\0', '\0'};
    const char* next = p + n;
    // In a run of characters that may not begin a line, only the last one passes this test, since
    // the others are followed by another such character. The end position still marks where the
    // previous character stopped, while the cursor may have moved to the next line.
    if (LineStartCharacter(character) && !(next < end && LineStartCharacter(next))) {
      // A wrap the character before caused is undone: this one stays on its line.
      layer.CursorX = layer.EndX;
      layer.CursorY = layer.EndY;
      layer.TextFull = 0;
    }
    LayerTextCharPut(layer, character, f.Slot, f.Color, f.Effect, -1, -1);
    // Leaves with the current character unplaced; the ellipsis below stands for it and for the
    // rest of the text.
    if (layer.TextFull) break;
    p = next;
  }
  if (layer.TextFull) {
    // Back to the end of the last placed character, so the ellipsis follows the text directly
    // instead of standing where the cursor wrapped to.
    layer.CursorX = layer.EndX;
    layer.CursorY = layer.EndY;
    LayerTextCharPut(layer, kEllipsis, f.Slot, f.Color, f.Effect, -1, -1);
  }
  layer.TextRect = savedRect;
  layer.CursorX = saved[0];
  layer.CursorY = saved[1];
  layer.EndX = saved[2];
  layer.EndY = saved[3];
}

// ---- the date formatter ----

struct Conversion {
  // The flags stand for '-', '+', space, '0' and '#' in this order. In IntegerFormat '-' wins over
  // '0', and '+' over the space.
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alternate = false;
  size_t width = 0;
  // Kept apart from the number because a precision of 0 differs from none: it prints the value 0
  // as no digits and turns zero padding off.
  bool hasPrecision = false;
  size_t precision = 0;
  char type = 'd';
};

// Puts each digit in front of the ones before it, lowest first. The loop body runs at least once,
// so 0 gives "0" and not an empty string.
std::string Digits(uint32_t v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), set[v % base]);
    v /= base;
  } while (v != 0);
  return out;
}

// Builds sign and digits apart, then pads to the width: -42 with "%05d" gives "-0042", 7 with
// "%.3d" gives "007". A result wider than the width is returned uncut.
std::string IntegerFormat(const Conversion& c, int32_t value) {
  if (c.type == 'c') {
    std::string out(1, static_cast<char>(value));
    if (out.size() < c.width) out.insert(c.left ? out.end() : out.begin(), c.width - out.size(), ' ');
    return out;
  }
  const bool isSigned = c.type == 'd' || c.type == 'i';
  std::string sign;
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (isSigned) {
    if (value < 0) {
      sign = "-";
      // Negated as unsigned, so the lowest int32_t gives 2147483648 without a signed overflow.
      magnitude = 0u - magnitude;
    } else if (c.plus) {
      sign = "+";
    } else if (c.space) {
      sign = " ";
    }
  }
  const unsigned base = c.type == 'x' || c.type == 'X' ? 16 : c.type == 'o' ? 8 : 10;
  std::string digits = Digits(magnitude, base, c.type == 'X');
  if (c.hasPrecision && c.precision == 0 && magnitude == 0) digits.clear();
  if (c.hasPrecision && digits.size() < c.precision) digits.insert(0, c.precision - digits.size(), '0');
  // Comes after the precision step, whose zeros may already supply the leading 0; it also gives
  // back the single 0 when precision 0 has emptied the digits.
  if (c.alternate && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(0, "0");
  // The prefix joins the sign so that zero padding lands behind it: 255 with "%#06x" gives
  // "0x00ff".
  if (c.alternate && base == 16 && magnitude != 0) sign += c.type == 'X' ? "0X" : "0x";
  const size_t length = sign.size() + digits.size();
  if (length >= c.width) return sign + digits;
  const size_t pad = c.width - length;
  if (c.left) return sign + digits + std::string(pad, ' ');
  if (c.zero && !c.hasPrecision) return sign + std::string(pad, '0') + digits;
  return std::string(pad, ' ') + sign + digits;
}

// Clamps at every digit, so v * 10 cannot overflow however long the number is: "300" goes 3, 30,
// 255. The remaining digits are still consumed, and with no digit the result is 0 and i stays.
size_t NumberRead(const std::string& f, size_t& i) {
  size_t v = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    v = std::min(v * 10 + static_cast<size_t>(f[i] - '0'), kFieldWidthMax);
    ++i;
  }
  return v;
}

// One set of settings for the whole program: the display commands fill it piece by piece and
// CommandGraphicCreateSaveData draws from it.
SaveDataDisplaySettings gDisplay;

}  // namespace

SaveDataDisplaySettings& SaveDataDisplayGet() { return gDisplay; }

// A printf-like formatter for int32_t values alone, which treats the format as double-byte text.
// The limit is in bytes.
std::string SaveDataDateFormat(const std::string& f, const int32_t* values, int32_t count, size_t limit) {
  std::string out;
  int32_t used = 0;
  size_t i = 0;
  // Stops soon after the output passes the limit; the last piece may overshoot, which the cut at
  // the end puts right.
  while (i < f.size() && out.size() <= limit) {
    if (f[i] != '%') {
      const size_t n = SjisCharLength(f.data() + i, f.data() + f.size());
      out.append(f, i, n);
      i += n;
      continue;
    }
    // Remembers where the '%' stands, so that a sequence which turns out unknown can be copied
    // from there.
    const size_t start = i++;
    if (i < f.size() && f[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    Conversion c;
    // strchr also finds the terminating zero of its set, so a zero byte inside the format has to
    // be ruled out separately, here and below.
    for (; i < f.size() && std::strchr("-+ 0#", f[i]) != nullptr && f[i] != '\0'; ++i) {
      c.left |= f[i] == '-';
      c.plus |= f[i] == '+';
      c.space |= f[i] == ' ';
      c.zero |= f[i] == '0';
      c.alternate |= f[i] == '#';
    }
    c.width = NumberRead(f, i);
    if (i < f.size() && f[i] == '.') {
      ++i;
      c.hasPrecision = true;
      c.precision = NumberRead(f, i);
    }
    while (i < f.size() && f[i] != '\0' && std::strchr("hlLqjzt", f[i]) != nullptr) ++i;
    if (i < f.size() && f[i] != '\0' && std::strchr("diuxXoc", f[i]) != nullptr) {
      c.type = f[i++];
      // A conversion beyond the values prints 0: "%d %d" with the single value 5 gives "5 0". The
      // length letters skipped above change nothing, as each value is 32 bits wide.
      out += IntegerFormat(c, used < count && values != nullptr ? values[used] : 0);
      ++used;
    } else {
      // The character that stopped the parse is not consumed: "%5s" copies "%5" here, and the next
      // round takes the "s" as plain text.
      out.append(f, start, i - start);  // not a conversion of ours: as it stands
    }
  }
  return CutAtCharacter(out, limit);
}

// Turns the code list into values in the same order and lets the format place them: codes 1, 3, 4
// with "%d/%02d/%02d" give "2024/03/05" for 5 March 2024. The first 0 ends the list.
std::string SaveDataDateText(const SaveDataDisplaySettings& s, const LocalDateTime& t) {
  int32_t values[kSaveDataDateCodeMax] = {};
  int32_t count = 0;
  for (int32_t code : s.DateCodes) {
    if (code == 0) break;
    int32_t v = 0;
    switch (code) {
      case 1:
        v = t.year;
        break;
      case 2:
        v = t.year % 100;
        break;
      case 3:
        v = t.month;
        break;
      case 4:
        v = t.day;
        break;
      case 11:
        // 15 o'clock gives 3, while noon and midnight both give 0.
        v = t.hour % 12;
        break;
      case 12:
        v = t.hour;
        break;
      case 13:
        v = t.minute;
        break;
      case 14:
        v = t.second;
        break;
      default:
        break;
    }
    // An unknown code still takes its place with a 0, so the values after it stay matched to their
    // conversions.
    values[count++] = v;
  }
  return SaveDataDateFormat(s.DateFormat.value_or(kSaveDataDefaultDateFormat), values, count);
}

ScriptResult CommandSaveDataCheck(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  return Int(SaveDataExistCheck(args.Int(0, 0)) ? 1 : 0);
}

ScriptResult CommandSaveDataDelete(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  const int32_t slot = args.Int(0, 0);
  if (SaveDataExistCheck(slot)) SaveDataFileDelete(slot);
  return std::nullopt;
}

ScriptResult CommandSaveDataSave(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  const int32_t slot = args.Int(0, 0);
  const std::string comment = args.Text(1);
  const Script* top = engine.Stack.Top();
  // In either wait, or with a sub-menu script on top, the engine's present state is not the one to
  // keep, so the button file is copied into the slot instead of writing the engine out.
  const bool midChoice = engine.WaitKind == 1 || engine.WaitKind == 2 || (top != nullptr && top->subMenuScript);
  // No value: a failed write has told the player in its box.
  if (midChoice) {
    // The state from before the choice or the button; the comment only
    // goes into a whole copy.
    if (SaveDataFileImport(kSaveDataButtonFile, slot)) SaveDataCommentWrite(slot, comment);
  } else {
    SaveDataWriteSlot(slot, engine, comment);
  }
  return std::nullopt;
}

// Does not load anything itself: it posts a request in the application and wakes the waits. A
// negative slot returns before the icons are touched.
ScriptResult CommandSaveDataLoad(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  const int32_t slot = args.Int(0, 0);
  if (slot < 0) return std::nullopt;
  // Hidden before the capture, so that the mode icons are not part of the captured picture.
  for (int32_t icon = 0; icon < kModeIconCount; ++icon) ModeIconHide(engine, icon);
  CaptureAwait();
  if (!SaveDataExistCheck(slot)) return std::nullopt;
  Application& app = ApplicationGet();
  // The slot is stored before the flag and the waits are woken last, so whoever finds LoadRequest
  // set also finds its slot.
  app.LoadRequestSlot = slot;
  app.LoadRequest = true;
  GameWaitsWake();
  return std::nullopt;
}

ScriptResult CommandSaveDataCopy(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  // Without a source file the copy is not tried, and the target slot keeps what it has.
  if (SaveDataExistCheck(args.Int(0))) SaveDataFileCopy(args.Int(0), args.Int(1));
  return std::nullopt;
}

ScriptResult CommandSaveDataThumbnailChange(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  // The slot becomes a file name here, because the replacing function works on a file and not on a
  // slot.
  SaveDataThumbnailReplace(SaveDataFileName(args.Int(0)), args.Text(1));
  return std::nullopt;
}

ScriptResult CommandSaveDataCommentChange(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() < 2) return std::nullopt;
  SaveDataCommentWrite(args.Int(0), args.Text(1));
  return std::nullopt;
}

// Builds a layer that shows one save slot and returns 1, or 0 on failure. The file is read first
// and the layer replaced afterwards, so a missing slot or unreadable comments leave the old layer
// in place.
ScriptResult CommandGraphicCreateSaveData(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  SaveDataDisplaySettings& s = SaveDataDisplayGet();
  // Done before the operands are checked, so the default format is stored even when the call then
  // returns 0.
  if (!s.DateFormat) s.DateFormat = kSaveDataDefaultDateFormat;
  const DefaultEffectScope effect(s.Font.Effect);
  if (args.Count() != 4 || engine.LayerList == nullptr) return Int(0);
  const int32_t number = args.Int(0);
  const int32_t slot = args.Int(1);
  FileTime written = 0;
  if (!SaveDataExistCheck(slot, &written)) return Int(0);
  LocalDateTime time;
  // A time that cannot be converted gives an empty date; its text is then left out and the other
  // parts are still drawn.
  const std::string date = FileTimeToLocalDateTime(written, time) ? SaveDataDateText(s, time) : std::string();
  std::string comment1;
  std::string comment2;
  if (!SaveDataCommentsRead(slot, comment1, comment2)) return Int(0);
  comment1 = CutAtCharacter(comment1, kCommentReadMax);
  comment2 = CutAtCharacter(comment2, kCommentReadMax);

  // Held until the return, so the frame thread cannot show the layer half built.
  Lock hold(GraphicsLockGet());
  LayerList& list = *engine.LayerList;
  // The engine's pointer is dropped before the delete, as it would otherwise go on pointing at the
  // removed layer.
  if (engine.TextWindowLayer != nullptr && engine.TextWindowLayer->Number == number) engine.TextWindowLayer = nullptr;
  LayerDelete(list, number);
  GraphicLayer* layer = LayerCreate(list, number);
  if (layer == nullptr) return Int(0);
  if (s.Parts & kSaveDataShowThumbnail) ThumbnailSpriteAdd(*layer, slot, s);
  if ((s.Parts & kSaveDataShowDate) && !date.empty()) TextSpriteAdd(*layer, date, s.DateX, s.DateY, s.Font);
  if (s.Parts & kSaveDataShowLine1) {
    const std::string line = SkipBytes(comment2, ApplicationGet().SaveDataIndexCommentStartLength);
    if (!line.empty()) TextSpriteAdd(*layer, line, s.Line1X, s.Line1Y, FontResolve(s.Line1Font, s.Font));
  }
  if ((s.Parts & kSaveDataShowLine2) && !comment1.empty()) {
    const SaveDataDisplayFont font = FontResolve(s.Line2Font, s.Font);
    // The rectangle is empty unless the display command got at least four operands; the text then
    // goes out as one unwrapped sprite.
    if (s.Line2Rect.Empty()) {
      TextSpriteAdd(*layer, comment1, s.Line2X, s.Line2Y, font);
    } else {
      WrappedTextPut(*layer, comment1, s.Line2Rect, font);
    }
  }
  LayerPositionSet(*layer, args.Int(2), args.Int(3));
  // Shown last, once contents and position are settled.
  LayerVisibleSet(*layer, 1);
  return Int(1);
}

ScriptResult CommandSaveDataDisplaySetToFont(ScriptEngine&, int32_t count, const Operand* operands) {
  FontValuesSet(SaveDataDisplayGet().Font, OperandList(count, operands));
  return std::nullopt;
}

ScriptResult CommandSaveDataDisplaySetToGraphic(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  SaveDataDisplaySettings& s = SaveDataDisplayGet();
  // Clearing the bit first makes a call with fewer than two operands the way to switch the
  // thumbnail off; the date and comment commands below work alike.
  s.Parts &= ~kSaveDataShowThumbnail;
  if (args.Count() < 2) return std::nullopt;
  s.Parts |= kSaveDataShowThumbnail;
  s.ThumbnailX = args.Int(0);
  s.ThumbnailY = args.Int(1);
  // The size is kept by the save-data functions and not in these settings; with two or three
  // operands it stays as it was.
  if (args.Count() >= 4) SaveDataThumbnailSizeSet(args.Int(2), args.Int(3));
  return std::nullopt;
}

ScriptResult CommandSaveDataDisplaySetToDate(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  SaveDataDisplaySettings& s = SaveDataDisplayGet();
  s.Parts &= ~kSaveDataShowDate;
  if (args.Count() < 2) return std::nullopt;
  s.Parts |= kSaveDataShowDate;
  s.DateX = args.Int(0);
  s.DateY = args.Int(1);
  if (args.Has(2)) s.DateFormat = std::string(args.Text(2));
  if (args.Count() >= 4) {
    // The zeros end a list shorter than the one before; without them old codes would follow the
    // new ones. With three operands or fewer the codes are left alone.
    s.DateCodes.fill(0);
    // Operand 3 becomes code 0, and operands beyond the array's size are ignored.
    for (int32_t i = 3; i < args.Count() && i - 3 < kSaveDataDateCodeMax; ++i) s.DateCodes[i - 3] = args.Int(i);
  }
  return std::nullopt;
}

ScriptResult CommandSaveDataDisplaySetToComment1(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  SaveDataDisplaySettings& s = SaveDataDisplayGet();
  s.Parts &= ~kSaveDataShowLine1;
  // Needs exactly two operands, so a third one switches the line off, whereas Comment2 accepts
  // more.
  if (args.Count() != 2) return std::nullopt;
  s.Parts |= kSaveDataShowLine1;
  s.Line1X = args.Int(0);
  s.Line1Y = args.Int(1);
  return std::nullopt;
}

ScriptResult CommandSaveDataDisplaySetToComment2(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  SaveDataDisplaySettings& s = SaveDataDisplayGet();
  s.Parts &= ~kSaveDataShowLine2;
  if (args.Count() < 2) return std::nullopt;
  s.Parts |= kSaveDataShowLine2;
  s.Line2X = args.Int(0);
  s.Line2Y = args.Int(1);
  // The first two operands serve both as the position and as the rectangle's corner. With two or
  // three operands the rectangle is emptied, which ends an earlier wrapping.
  s.Line2Rect = args.Count() >= 4 ? ScreenRect{args.Int(0), args.Int(1), args.Int(2), args.Int(3)} : ScreenRect{};
  return std::nullopt;
}

ScriptResult CommandSaveDataDisplaySetToComment1Font(ScriptEngine&, int32_t count, const Operand* operands) {
  FontValuesSet(SaveDataDisplayGet().Line1Font, OperandList(count, operands));
  return std::nullopt;
}

ScriptResult CommandSaveDataDisplaySetToComment2Font(ScriptEngine&, int32_t count, const Operand* operands) {
  FontValuesSet(SaveDataDisplayGet().Line2Font, OperandList(count, operands));
  return std::nullopt;
}

}  // namespace kiru

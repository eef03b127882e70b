// Feeds arbitrary texts to the two inline tags of text output on their own:
// the ruby tag "@r(count,ruby)" and the keep-together tag "@m(count)", at
// every "@" of the text, into a text window drawn with the box font. A tag
// is as long as the rule says (up to its first ")", before a CR or LF, or to
// the end, double-byte characters whole), a ruby tag leaves the window's
// cursor where it was, and a keep-together tag moves it at most to a new
// line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/text_layout.h"
#include "platform/text.h"
#include "script/cmd_text_output.h"
#include "script/engine.h"
#include "support/box_font.h"

namespace {

// The tag's length by the rule, computed here on its own.
int32_t TagLengthByRule(const char* p) {
  size_t i = 3;
  while (p[i] != '\0' && p[i] != ')' && p[i] != '\r' && p[i] != '\n') i += kiru::SjisCharLength(p + i);
  return static_cast<int32_t>(p[i] == ')' ? i + 1 : i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiru::test::BoxFontScope font;
  static kiru::ScriptEngine* engine = new kiru::ScriptEngine();
  static kiru::LayerList* list = new kiru::LayerList();
  static kiru::GraphicLayer* window = [] {
    std::lock_guard<kiru::RecursiveLock> hold(kiru::GraphicsLockGet());
    kiru::GraphicLayer* layer = kiru::LayerCreate(*list, 10);
    layer->TextRect = {10, 5, 586, 78};
    return layer;
  }();

  // A script's text ends at its first NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));

  std::lock_guard<kiru::RecursiveLock> hold(kiru::GraphicsLockGet());
  kiru::LayerTextClear(*window);
  for (size_t at = 0; at < text.size(); at += kiru::SjisCharLength(text.c_str() + at)) {
    const char* p = text.c_str() + at;
    if (p[0] != '@') continue;
    const int32_t x = window->CursorX;
    const int32_t y = window->CursorY;
    const int32_t endX = window->EndX;
    const int32_t endY = window->EndY;
    const kiru::ScreenRect rect = window->TextRect;
    const int32_t ruby = kiru::StrOutRubyTag(*window, p, *engine);
    if (std::strncmp(p, "@r(", 3) == 0) {
      if (ruby != TagLengthByRule(p)) std::abort();
    } else if (ruby != 0) {
      std::abort();
    }
    if (window->CursorX != x || window->CursorY != y || window->EndX != endX || window->EndY != endY ||
        std::memcmp(&window->TextRect, &rect, sizeof rect) != 0) {
      std::abort();
    }
    const int32_t width = kiru::StrOutWidthTag(*window, p, *engine);
    if (std::strncmp(p, "@m(", 3) == 0) {
      if (width != TagLengthByRule(p)) std::abort();
    } else if (width != 0) {
      std::abort();
    }
    if ((window->CursorX != x || window->CursorY != y) && (window->CursorX != rect.left || window->CursorY <= y)) {
      std::abort();
    }
    // Text between the tags moves the cursor on, so that tags meet lines
    // and full pages.
    kiru::LayerTextCharPutDefault(*window, "a");
    if (window->TextFull) kiru::LayerTextClear(*window);
  }
  return 0;
}

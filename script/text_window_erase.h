// The erased text window: the player hides the text windows to look at the
// picture, and brings them back with a click, the erase key or the right
// button.
#pragma once

namespace kiru {

class ScriptEngine;

// Hides every visible layer of the text-window group and waits until the
// player brings them back: a left click on the picture (0, 0) to (width,
// height), edges included, the decide key while the pointer has been over it,
// the first press of the erase key, or the right button. Menu saves are off
// meanwhile, and with PopmenuDisableViewMode the pop-up menu is too. A wait
// that hid nothing does not block. A load, a return to the title, the end of
// the game or the window closing the wait ends it as well.
void TextWindowEraseWait(ScriptEngine& engine);

}  // namespace kiru

// The dialog as the main loop draws it (platform/dialog.h).
#pragma once

#include <cstdint>
#include <vector>

namespace kiru {

class Dialog;
struct DialogTemplate;

// Draws the dialog in a window of its own and serves the main loop until it
// ends (main thread). False, with the dialog as it was, when no window could
// be made.
bool DrawnDialogRun(Dialog& dialog);

// Where the controls of a template go, in pixels of the dialog's client
// area, for a font whose average character is `averageWidth` pixels wide and
// whose lines are `lineHeight` high, given each control's text width.
struct DialogPixelRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};
struct DialogPixelLayout {
  float width = 0;
  float height = 0;
  float indicator = 0;  // side of a check box, diameter of a radio button
  float gap = 0;        // between an indicator and its text
  std::vector<DialogPixelRect> controls;
};
DialogPixelLayout DialogLayoutCompute(const DialogTemplate& dialogTemplate, float averageWidth, float lineHeight,
                                      const std::vector<float>& textWidths);

}  // namespace kiru

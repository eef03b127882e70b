// Dialog resource 199, "SYSTEM CONFIG": 274 x 165 dialog units.
#include "app/system_config_dialog.h"
#include "platform/messagebox.h"

namespace kiru {

// Rectangles are x, y, width and height in dialog units. The bottom row reads OK, defaults, cancel
// from left to right, though the rows below stand in another order: OK ends at 102 + 50 = 152,
// defaults runs from 156 to 206 and cancel starts at 210.
const DialogTemplate& SystemConfigDialogTemplate() {
  using K = DialogControlKind;
  // Built on the first call and never deleted, so the returned reference stays good even while
  // other static objects are destroyed at exit.
  static const DialogTemplate* dialog = new DialogTemplate{
      "SYSTEM CONFIG",
      274,
      165,
      {
          {IDOK, K::kPushButton, "OK", "ok", 102, 138, 50, 14},
          {IDCANCEL, K::kPushButton, "キャンセル", "cancel", 210, 138, 50, 14},
          {-1, K::kGroupBox, "描写モード", "", 7, 7, 257, 59},
          {kSystemConfigNormal, K::kRadioButton, "通常（Direct3Dは使用しません）", "normal", 18, 24, 140, 10, true},
          {kSystemConfigDirect3D, K::kRadioButton, "Direct3Dモード", "direct3d", 18, 42, 144, 10},
          {kSystemConfigKeepResolution, K::kCheckBox, "フルスクリーンモード時に解像度を変更しない(3Dモード時のみ使用)",
           "keepresolution", 18, 78, 222, 10},
          {kSystemConfigWaitVSync, K::kCheckBox, "垂直同期を待って描写する", "vsync", 18, 96, 132, 10},
          {kSystemConfigDefaults, K::kPushButton, "既定値に戻す", "defaults", 156, 138, 50, 14},
          {kSystemConfigFullScreen, K::kCheckBox, "フルスクリーンにて起動する", "fullscreen", 18, 114, 186, 10},
      }};
  return *dialog;
}

}  // namespace kiru

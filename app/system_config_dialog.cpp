/*
 * Loads a SystemConfigValues into the controls of a dialog and stores the controls back into it
 * when OK is pressed. SystemConfigDialogRun ties the caller's structure to the template and hands
 * each message to SystemConfigDialogProc, which answers 1 for what it handled and 0 for the rest.
 * Between opening and OK the choices live in the controls; the exception is WM_NOTIFY, which
 * writes the drawing mode directly.
 */
#include "app/system_config_dialog.h"

#include "platform/messagebox.h"
#include "platform/messages.h"

namespace kiru {

namespace {

// WM_COMMAND packs the control's identifier into the low 16 bits of wParam and a notification code
// above them, so the code has to be masked off before the identifiers are compared.
uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value) & 0xFFFF; }

}  // namespace

intptr_t SystemConfigDialogProc(SystemConfigValues& values, Dialog& dialog, uint32_t msg, uintptr_t wParam, intptr_t) {
  switch (msg) {
    case WM_INITDIALOG:
      // A drawing mode of neither kind leaves both buttons as they are.
      if (values.drawingMode == 0) {
        dialog.CheckSet(kSystemConfigNormal, true);
        dialog.CheckSet(kSystemConfigDirect3D, false);
      } else if (values.drawingMode == 1) {
        dialog.CheckSet(kSystemConfigNormal, false);
        dialog.CheckSet(kSystemConfigDirect3D, true);
      }
      dialog.CheckSet(kSystemConfigKeepResolution, values.keepResolution);
      dialog.CheckSet(kSystemConfigWaitVSync, values.waitVSync);
      dialog.CheckSet(kSystemConfigFullScreen, values.startFullScreen);
      return 1;
    case WM_COMMAND:
      switch (LowWord(wParam)) {
        case IDOK:
          // With neither radio button checked the drawing mode is left alone, so a mode other than
          // 0 or 1 that came in at WM_INITDIALOG also survives OK.
          if (dialog.Checked(kSystemConfigNormal)) {
            values.drawingMode = 0;
          } else if (dialog.Checked(kSystemConfigDirect3D)) {
            values.drawingMode = 1;
          }
          values.keepResolution = dialog.Checked(kSystemConfigKeepResolution);
          values.waitVSync = dialog.Checked(kSystemConfigWaitVSync);
          values.startFullScreen = dialog.Checked(kSystemConfigFullScreen);
          dialog.End(kSystemConfigOk);
          return 1;
        case IDCANCEL:
          dialog.End(kSystemConfigCancel);
          return 1;
        case kSystemConfigDefaults:
          // Start in full screen keeps its state.
          dialog.CheckSet(kSystemConfigNormal, true);
          dialog.CheckSet(kSystemConfigDirect3D, false);
          dialog.CheckSet(kSystemConfigKeepResolution, false);
          dialog.CheckSet(kSystemConfigWaitVSync, false);
          return 1;
        default:
          return 0;
      }
    case WM_NOTIFY:
      if (dialog.Checked(kSystemConfigNormal)) values.drawingMode = 0;
      return 0;
    case WM_CLOSE:
      dialog.End(kSystemConfigCancel);
      return 1;
    default:
      return 0;
  }
}

int SystemConfigDialogRun(SystemConfigValues& values) {
  // The lambda refers to the caller's values, so they have to stay alive until DialogRun returns.
  return DialogRun(SystemConfigDialogTemplate(),
                   [&values](Dialog& dialog, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
                     return SystemConfigDialogProc(values, dialog, msg, wParam, lParam);
                   });
}

}  // namespace kiru

// The SYSTEM CONFIG dialog (dialog resource 199): the drawing mode, keeping
// the resolution in full screen, waiting for vertical sync and starting in
// full screen, with a button that puts the defaults back. Start-up opens it
// for "-systemconfig" before the game window exists, with no owner.
#pragma once

#include <cstdint>

#include "platform/dialog.h"
#include "shell/doors.h"

namespace kiru {

// The controls of dialog 199.
inline constexpr int kSystemConfigDialogResource = 199;
inline constexpr int kSystemConfigNormal = 1011;          // radio: normal drawing
inline constexpr int kSystemConfigDirect3D = 1012;        // radio: Direct3D-style drawing
inline constexpr int kSystemConfigKeepResolution = 1010;  // check box
inline constexpr int kSystemConfigWaitVSync = 1014;       // check box
inline constexpr int kSystemConfigDefaults = 1015;        // push button
inline constexpr int kSystemConfigFullScreen = 1016;      // check box

// The dialog's resource (app/resources/).
const DialogTemplate& SystemConfigDialogTemplate();

// The dialog procedure over the values the dialog edits: WM_INITDIALOG sets
// the controls from them, OK takes them back from the controls, "既定値に戻す"
// sets the controls' defaults (taken only by OK), Cancel and the close box
// end without taking anything, WM_NOTIFY sets the drawing mode to normal
// while its radio button is checked.
intptr_t SystemConfigDialogProc(SystemConfigValues& values, Dialog& dialog, uint32_t msg, uintptr_t wParam,
                                intptr_t lParam);

// Runs the dialog on the values (main thread); kSystemConfigOk or
// kSystemConfigCancel.
int SystemConfigDialogRun(SystemConfigValues& values);

}  // namespace kiru

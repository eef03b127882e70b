// The platform's windows, cursor, keyboard state and display modes.
//
// A VideoWindow is a system window bound to a MessageTarget: the platform
// turns what happens to it into the engine's window messages and hands them
// to the target on the main thread, from the main loop (platform/messages.h):
//
//   keys       WM_KEYDOWN / WM_KEYUP with virtual-key codes (both Ctrl keys
//              VK_CONTROL, both Shift keys VK_SHIFT, both Alt keys VK_MENU,
//              keypad Enter VK_RETURN; keypad keys with NumLock off are the
//              arrow, Home, End, Page, Insert and Delete keys); an
//              auto-repeated key-down has bit 30 of lParam set, a key-up bits
//              30 and 31. Keys pressed with Alt held, Alt itself and F10 come
//              as WM_SYSKEYDOWN / WM_SYSKEYUP.
//   pointer    WM_SETCURSOR (hit-test code 1, the client area) followed by
//              WM_MOUSEMOVE; WM_LBUTTONDOWN ... WM_MBUTTONUP with the MK_
//              flags of the buttons held after the change and of Shift and
//              Ctrl; WM_MOUSEWHEEL with the delta (120 per notch, positive
//              away from the player) in the high word of wParam. Every
//              position is in client coordinates of the window's picture,
//              also when the picture is scaled to a full screen.
//   window     WM_ACTIVATE (WA_ACTIVE / WA_INACTIVE) on focus changes,
//              WM_PAINT when the window was exposed or resized, WM_CLOSE for
//              the close box, WM_MOVE with the new position while not in
//              full screen.
//   process    WM_ENDSESSION (wParam 1) to every bound window when the
//              process is asked to end (a signal); without any bound window
//              the main loop ends with code 0.
//
// While a modal UI (platform/modal_ui.h) is up over a window, the window's
// keys and pointer go to that UI instead and its close box does nothing; the
// window messages of focus, painting and moves still reach the target. The
// target hears WM_ACTIVATE (WA_INACTIVE) when the first UI comes up and
// (WA_ACTIVE) when the last one goes, as a window under its dialog does.
//
// A child of the window (platform/video_child.h, a text field) takes the
// pointer over it and, with the focus, the keys and the typed text before
// the target does.
//
// Every call here is for the main thread, unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ImDrawData;

namespace kiru {

class MessageTarget;
class ModalUi;
class DrawCapture;
struct DrawList;
struct GlPresenterStats;

// A mouse cursor of the platform; null stands for the system arrow.
struct PlatformCursor;

struct VideoWindowStyle {
  bool frame = true;    // a caption and a frame; false: a bare pop-up
  bool taskbar = true;  // listed among the desktop's windows
  // The picture is drawn through OpenGL (drawing mode 1) when a context can
  // be made (see Accelerated()); otherwise the window is made as without.
  bool accelerated = false;
};

class VideoWindow {
 public:
  // A hidden window at (x, y) with a client area of width x height, bound to
  // `target` (null: no window messages, as for a box's own window). Null when
  // no window can be made (PlatformInit runs first).
  static VideoWindow* Create(MessageTarget* target, const std::string& utf8Title, int32_t x, int32_t y, int32_t width,
                             int32_t height, const VideoWindowStyle& style);
  // Destroys the system window; a modal UI still up over it is told, and
  // ends.
  ~VideoWindow();
  VideoWindow(const VideoWindow&) = delete;
  VideoWindow& operator=(const VideoWindow&) = delete;

  MessageTarget* Target() const { return target_; }

  // The picture: width x height pixels shown over the whole client area,
  // scaled keeping its aspect (black bars) when the window is larger. False
  // when no renderer can be made. Without a display the software renderer
  // draws into the window's memory.
  bool PictureCreate(int32_t width, int32_t height);
  void PictureDestroy();
  bool HasPicture() const;
  int32_t PictureWidth() const { return pictureWidth_; }
  int32_t PictureHeight() const { return pictureHeight_; }
  // Copies a rectangle of pixels (0x00RRGGBB; `pixels` is its top row and
  // `pitch` pixels lead from one row to the next one down, negative for rows
  // stored bottom-up) into the picture at (x, y); cut to the picture. The
  // pixels are copied once, into the texture's own memory.
  void PictureUpload(int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t* pixels, ptrdiff_t pitch);
  // Shows the picture, with every modal UI over the window drawn on top.
  void Present();
  // Shows the picture when only the rectangle (x, y, width, height) of it
  // changed since the last present. Where the output keeps what it showed
  // (the software renderer, the picture unscaled, no modal UI, nothing
  // disturbed since a whole present) only that part is drawn again; else as
  // Present().
  void PresentChanged(int32_t x, int32_t y, int32_t width, int32_t height);
  // What Present shows, read back at the picture's size (without a picture:
  // the client area's), rows top-down, 0x00RRGGBB; false before anything
  // could be drawn.
  bool ShownPictureRead(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height);

  void Show();
  void Hide();
  void Raise();  // in front of the other windows, with the input focus
  void Minimize();
  bool Shown() const;  // shown and not minimised
  void PositionSet(int32_t x, int32_t y);
  // Centres the window on its display.
  void Centre();
  void SizeSet(int32_t width, int32_t height);
  void SizeGet(int32_t& width, int32_t& height) const;
  void TitleSet(const std::string& utf8Title);
  std::string TitleGet() const;
  // A square icon of side x side pixels 0xAARRGGBB.
  void IconSet(const uint32_t* pixels, int32_t side);
  // Desktop full screen (the picture scaled to the display) on or off; false
  // when the switch failed.
  bool DesktopFullScreenSet(bool on);
  bool DesktopFullScreen() const { return fullScreen_; }

  // Each present waits for the display's vertical blank, or not (both the
  // software picture and the accelerated one).
  void VerticalSyncSet(bool on);

  // ---- the accelerated picture (VideoWindowStyle::accelerated) ----
  // An accelerated window draws the draw lists of platform/draw_list.h
  // through OpenGL (platform/gl_presenter.h) in place of uploaded pixels:
  // PictureCreate only records the picture's size, PictureUpload does
  // nothing, Present draws the last list with the modal UIs on top. Pointer
  // positions are mapped onto the picture through platform/display_map.h.
  // In full screen the picture is shown at the desktop's resolution when
  // KeepResolution is set (letterboxed), else at a display mode of the
  // picture's size where the display has one; each switch makes a new
  // context, so every tile comes back from its image.
  bool Accelerated() const;
  // The OpenGL renderer's name; empty for a window that is not accelerated.
  std::string AcceleratedRenderer() const;
  // Why a window asked to be accelerated is not (empty otherwise).
  std::string AcceleratedFailure() const;
  void KeepResolutionSet(bool on);
  // Shows `list` (null: the last one again) with the modal UIs on top.
  void DrawListShow(std::shared_ptr<const DrawList> list);
  // Draws the capture's list into a picture of the game's size and reads it
  // back into the capture.
  void DrawCaptureRun(DrawCapture& capture);
  // A new context, every tile dropped (as after a lost context); false when
  // none could be made (the old one stays).
  bool AcceleratedRecreate();
  // What the accelerated picture has drawn and uploaded so far (zero for
  // another window).
  GlPresenterStats AcceleratedStats() const;
  // The modal UIs' textures and drawing on an accelerated window.
  uintptr_t UiTextureMake(const unsigned char* rgba, int32_t width, int32_t height);
  void UiTextureFree(uintptr_t texture);
  void UiDraw(const ImDrawData& data);

  // The modal UIs over the window, bottom first; the last takes the input.
  void ModalUiAdd(ModalUi* ui);
  void ModalUiRemove(ModalUi* ui);
  ModalUi* ModalUiTop() const;
  bool ModalUiShown() const { return !uis_.empty(); }

  // The platform's own side of the window.
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  VideoWindow() = default;
  Impl* impl_ = nullptr;
  MessageTarget* target_ = nullptr;
  int32_t pictureWidth_ = 0;
  int32_t pictureHeight_ = 0;
  bool fullScreen_ = false;
  std::vector<ModalUi*> uis_;
};

// The window bound to the target, or null.
VideoWindow* VideoWindowOf(const MessageTarget* target);
// Whether the window has not been destroyed.
bool VideoWindowExists(const VideoWindow* window);
// The window a box without an owner is drawn over: the last shown window
// with a picture, or null.
VideoWindow* VideoWindowForBoxes();

// ---- input as a player gives it -------------------------------------------

enum class VideoInputKind { kKeyDown, kKeyUp, kMouseMove, kButtonDown, kButtonUp, kWheel, kClose };

// Mouse buttons of VideoInput (the virtual-key codes of the buttons).
inline constexpr int kVideoButtonLeft = 0x01;
inline constexpr int kVideoButtonRight = 0x02;
inline constexpr int kVideoButtonMiddle = 0x04;

// The window message of a button going down or up (WM_LBUTTONDOWN ...);
// 0 for a button that has none.
uint32_t VideoButtonMessage(int button, bool down);
// The button's flag in a mouse message's key flags (MK_LBUTTON ...).
uintptr_t VideoButtonKeyFlag(int button);

struct VideoInput {
  VideoInputKind kind = VideoInputKind::kMouseMove;
  int virtualKey = 0;   // keys: the virtual-key code; buttons: kVideoButton*
  bool repeat = false;  // key-down: the key was already down
  int32_t x = 0;        // pointer: client coordinates of the picture
  int32_t y = 0;
  int32_t notches = 0;  // wheel: positive away from the player
};

// Main thread. Hands input to the window at once, as the main loop hands
// out the platform's events (to the modal UI on top, else as window
// messages).
void VideoInputDeliver(VideoWindow& window, const VideoInput& input);

// Any thread. Queues input for the window as the platform's own events: the
// main loop hands it out like a player's, in order, after the messages
// posted before it. False when the window is gone or the queue is full.
bool VideoInputQueue(const VideoWindow& window, const VideoInput& input);

// ---- cursor and keyboard ----------------------------------------------------

// The cursor over the windows (null: the system arrow); cursors are made in
// platform/cursor.h.
void CursorSet(PlatformCursor* cursor);
void CursorShow(bool show);
bool CursorShown();

// Whether a modifier key (VK_SHIFT, VK_CONTROL, VK_MENU) is held now.
bool KeyModifierHeld(int virtualKey);

// ---- the display --------------------------------------------------------------

struct VideoDisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;  // bits per pixel as stored (2 bytes 16, 3 bytes 24, 4 bytes 32)
};

// The modes of the primary display in the platform's order, placeholders
// without a size left out.
std::vector<VideoDisplayMode> VideoDisplayModes();
// The desktop's mode; false when it cannot be read. A desktop of a headless
// driver without a known format reads as 32 bits.
bool VideoDesktopMode(VideoDisplayMode& mode);
// Whether the video driver draws without a display (offscreen or dummy).
bool VideoDriverHeadless();
// Whether nobody chose a display-less driver and the platform still ended up
// on one: there is no display to show the game on.
bool VideoDisplayMissing();
// The platform's text for its last failure.
std::string PlatformErrorText();

}  // namespace kiru

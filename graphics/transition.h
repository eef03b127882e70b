// Transitions and screen effects.
//
// A transition replaces the picture on the screen by the scene the script has
// built meanwhile, step by step, in one of 32 patterns; a user transition
// does the same under a grey rule image; a screen effect shakes the picture
// in place. All run on the game thread inside the command that asked for
// them and return when they are over.
//
// The software road: the old picture is the back buffer as it stands (the
// last picture presented), the new one is the scene composed into the new
// frame. While DrawingSuspended keeps the frame thread from presenting, each
// step copies or blends pieces of the new frame (and, for patterns that
// rewrite pixels, of a snapshot of the old picture) into the back buffer and
// hands a rectangle of it to the window through the same presentation
// handoff the frame thread uses (ScreenPresent). At the end, normal or early,
// drawing resumes and the whole scene is redrawn, whatever the transition
// left on the screen.
//
// Pacing follows the platform clock. Step pacing (TransitionWaitType 0 and 1,
// or negative) sleeps after each step for the rest of the step time, so a
// slow machine stretches the transition; schedule pacing (2 and more) gives
// every step a due time from the start, presents only the steps that are
// drawn before their due time and sleeps until it, so the transition keeps to
// its total time. After each pause a transition ends early on a quit request,
// on a skip input while it may be skipped, or when drawing was resumed
// meanwhile. Screen effects always run to their end.
//
// The accelerated road (graphics/transition_overlay.h) shows the captured old
// picture in an overlay layer in front of the scene and changes only its
// transmittance or position while the frame thread draws.
#pragma once

#include <cstdint>

#include "graphics/layer.h"
#include "graphics/surface.h"

namespace kiru {

struct WindowScreen;

// Runs transition type 1 to 32 on the game screen over `rect` (null: the
// whole screen; cut to the screen), `time` ms (negative: the type's default;
// scaled by the speed setting). False when nothing ran: no screen or scene,
// transitions switched off (TransitionSkipFlag, or speed setting -1), an
// empty rectangle or an unknown type; the new scene is shown in every case.
bool TransitionRun(int32_t type, int32_t time, const ScreenRect* rect);
// The same on a given screen (tests and tools).
bool TransitionRun(WindowScreen& window, int32_t type, int32_t time, const ScreenRect* rect);

// Rule-image transition type 1 (hard edge) or 2 (soft edge) in 256 steps over
// `time` ms in all (not scaled), the new scene coming in first where the rule
// is light. A rule without a picture or not of the screen's size shows the
// new scene at once (false).
bool UserTransitionRun(int32_t type, const Surface& rule, int32_t time, const ScreenRect* rect);
bool UserTransitionRun(WindowScreen& window, int32_t type, const Surface& rule, int32_t time, const ScreenRect* rect);

// Screen effect type 1 to 6 (shakes), `time` ms per step (negative: the
// default), `amplitude` pixels. Nothing for an unknown type or while
// TransitionSkipFlag is set (false); afterwards the frame thread shows the
// current scene.
bool EffectRun(int32_t type, int32_t time, int32_t amplitude);
bool EffectRun(WindowScreen& window, int32_t type, int32_t time, int32_t amplitude);

// DrawStop's preparation of the frames the transitions use, before the
// screen is redrawn and frozen: while particles run at half or full speed,
// the particle layers' effect buffers are made (the transparency of the
// layers in front of each) and the scene without its particle layers is kept
// in the window's kept frame, so that the crossfades keep the particles
// moving over the frozen old picture; otherwise the effect buffers are
// freed. Software drawing; the accelerated road captures the screen instead.
void DrawStopPrepare(WindowScreen& window);

// Watches transitions and effects step by step (tests and the contact-sheet
// tool). Calls come on the thread that runs the transition.
class TransitionObserver {
 public:
  virtual ~TransitionObserver() = default;
  // A step has drawn its part, before it presents and pauses. Steps are
  // numbered as the pattern counts them (the first is 1 or 0 by the
  // pattern).
  virtual void StepDrawn(int32_t step) {}
  // The transition hands `rect` of the back buffer to the window.
  virtual void Presented(const WindowScreen& window, const ScreenRect& rect) {}
};
// Installs an observer (null: none); returns the previous one.
TransitionObserver* TransitionObserverSet(TransitionObserver* observer);

}  // namespace kiru

// The mode icons: sprites in layers of the scene that show the skip, auto
// and already-read-skip modes, and a fourth that marks text already read.
// Each icon is configured by five numbers (host layer, position, image layer
// and the cell group of that layer's picture); the step loop, the key wait
// and the choices keep them in step with the modes.
//
// Game thread; the operations take the GraphicsLock.
#pragma once

#include <array>
#include <cstdint>

namespace kiru {

class ScriptEngine;

// The icons of the mode icon table.
inline constexpr int32_t kModeIconAuto = 0;
inline constexpr int32_t kModeIconAlreadySkip = 1;
inline constexpr int32_t kModeIconSkip = 2;
inline constexpr int32_t kModeIconAlreadyRead = 3;
inline constexpr int32_t kModeIconCount = 4;

// One icon's setting; all five 0: not configured.
struct ModeIconSetting {
  int32_t HostLayer = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t ImageLayer = 0;
  int32_t Pattern = 0;  // cell group of the image layer's picture

  bool Configured() const { return HostLayer != 0 || X != 0 || Y != 0 || ImageLayer != 0 || Pattern != 0; }
};

// A shown icon: the host layer and the id of its sprite (0: not shown). The
// icon counts as shown only while that layer still holds that sprite, so an
// icon whose host layer went away comes back at the next refresh.
struct ModeIconShown {
  int32_t HostLayer = 0;
  uint64_t SpriteId = 0;
};

// The settings and the shown icons, one each per icon.
struct ModeIconState {
  std::array<ModeIconSetting, kModeIconCount> Settings{};
  std::array<ModeIconShown, kModeIconCount> Shown{};
};

// Shows icon n when it is configured, not shown, and both its host layer
// and its image layer exist: a sprite of the pattern's cell group at (x, y)
// of the host layer, visible.
void ModeIconCreate(ScriptEngine& engine, int32_t icon);
// Forgets icon n; when its host layer still holds the sprite, hides it,
// invalidates its rectangle and deletes it.
void ModeIconHide(ScriptEngine& engine, int32_t icon);
// Icons 0, 1 and 2 shown or hidden as the three flags say (icon 3 is left
// alone): where the wanted state differs from configured-and-shown, the icon
// is hidden or created.
void ModeIconRefresh(ScriptEngine& engine, bool autoMode, bool alreadySkip, bool skip);
// Whether ModeIconRefresh has anything to look at: a mode is on, or one of
// icons 0 to 2 has a sprite (an icon that is neither wanted nor holds a
// sprite is left as it is).
inline bool ModeIconRefreshNeeded(const ModeIconState& icons, bool autoMode, bool alreadySkip, bool skip) {
  return autoMode || alreadySkip || skip || icons.Shown[kModeIconAuto].SpriteId != 0 ||
         icons.Shown[kModeIconAlreadySkip].SpriteId != 0 || icons.Shown[kModeIconSkip].SpriteId != 0;
}
// Whether icon 3 is configured and shown.
bool AlreadyIconShownCheck(ScriptEngine& engine);
// Whether icon n is shown (its host layer holds its sprite).
bool ModeIconShownCheck(ScriptEngine& engine, int32_t icon);

}  // namespace kiru

// The media door (shell/doors.h) whole: the MIDI player and the CD-audio
// state (sound/media_door.h), and the movie part: the application window's
// requests for the movie system, and its release at the end of shutdown,
// over the movie player (sound/movie_player.h).
#pragma once

#include "shell/doors.h"
#include "sound/media_door.h"

namespace kiru {

class MovieMediaDoor : public MediaPlayersDoor {
 public:
  using MediaPlayersDoor::MediaPlayersDoor;

  void MovieGraphCreate(MessageTarget* applicationWindow) override;
  void MovieGraphRelease() override;
  void MovieSystemRelease() override;
};

}  // namespace kiru

// The movie part of the media door (shell/doors.h): the application window's
// requests for the movie system, and its release at the end of shutdown,
// over the movie player (sound/movie_player.h).
#pragma once

#include "shell/doors.h"

namespace kiru {

class MovieMediaDoor : public MediaDoor {
 public:
  void MovieGraphCreate(MessageTarget* applicationWindow) override;
  void MovieGraphRelease() override;
  void MovieSystemRelease() override;
};

}  // namespace kiru

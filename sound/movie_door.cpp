/*
 * Passes the media door's movie requests to the movie player, which counts them until shutdown.
 */
#include "sound/movie_door.h"

#include "sound/movie_player.h"

namespace kiru {

void MovieMediaDoor::MovieGraphCreate(MessageTarget*) { MovieSystemInit(); }

// Without kiru:: this would call the member below, which shuts the whole system down.
void MovieMediaDoor::MovieGraphRelease() { kiru::MovieSystemRelease(); }

void MovieMediaDoor::MovieSystemRelease() { MovieSystemShutdown(); }

}  // namespace kiru

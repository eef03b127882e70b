// The movie commands: MoviePlay plays a movie over the whole game window
// while the script waits (skippable when the running script's skip mode is
// not 0), MovieVolumeSet and MovieVolumeGet set and give the movie volume.
// Movies play through the movie player (sound/movie_player.h). Game thread.
#pragma once

#include "script/commands.h"

namespace kiru {

class ScriptEngine;

// MoviePlay (file): the scene is not presented while the movie plays; after
// it the whole window is drawn again at once.
ScriptResult CommandMoviePlay(ScriptEngine& engine, int32_t count, const Operand* operands);
// MovieVolumeSet ([v]), MovieVolumeGet ([v]): with an operand the movie
// volume becomes v; both give the volume.
ScriptResult CommandMovieVolume(ScriptEngine& engine, int32_t count, const Operand* operands);

}  // namespace kiru

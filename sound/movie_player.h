// The movie player: plays one movie file over the whole game window while
// the game thread waits for its end.
//
// A movie file of the game folder (never from the archives) is opened by its
// path through the lookup that keeps names inside the game folder, and
// decoded by sound/movie_decode.h. Its pictures go to the movie picture
// (platform/movie_picture.h), which the main thread shows over the game
// picture, stretched over all of it; its sound goes into the mixer as a
// streamed voice (platform/audio.h), at MovieVolume on the sound curve of
// SoundVolumeType and outside the sound groups. The sound is the master
// clock: each picture is handed over when the sound has played up to its
// time, and a picture whose successor is due too is dropped. A movie
// without sound runs on the platform clock; one without pictures leaves the
// picture as it was.
//
// MovieRun (game thread) plays a movie as the window's listener of kind 1:
// it asks the application window for the movie system (MovieCreateMessage,
// sent), registers the MoviePlayer with the game window, waits a moment for
// playback to begin before the picture shows, hides the cursor (unless it
// was hidden before; moving the mouse shows it again), and waits in one
// game wait until the movie ends, the player skips it (a key or a left
// click, when skippable) or the window ends every wait (WM_DESTROY or
// ListenerWakeMessage: a load, a return to the title, closing the window;
// the game wait's request flags do the same). The sound then fades out in
// ten steps of 50 ms, from the volume it plays at to silence, the movie
// pauses on its last frame and the picture is hidden (it stays on the
// screen until the scene is presented again), the cursor comes back as it
// was and the release of the movie system is posted to the application
// window. A file that cannot be played gives the box "DirectShow
// VideoDecoderError" (caption "Error") owned by the application window, and
// the game goes on.
//
// Threads: MovieRun and the volume on the game thread; the listener and the
// movie system's creation and release on the main thread; each movie has a
// decode thread (it reads and decodes ahead, pictures into a short queue,
// sound into the voice) and a clock thread (it hands the pictures over on
// time and notes the end). One lock guards a movie's queue and state; it is
// a leaf below the mixer lock's callers and is never held while calling out.
#pragma once

#include <cstdint>
#include <string>

namespace kiru {

// What MovieRun needs of the game window: its client size, over which the
// movie is stretched.
struct MovieWindow {
  int32_t width = 640;
  int32_t height = 480;
};

// The MoviePlayer's volume, 0 to 1000 (1000 at start).
int32_t MovieVolumeGet();
void MovieVolumeSet(int32_t volume);

// Plays the movie to its end or until it is skipped or ended; false when the
// file could not be played (after its box).
bool MovieRun(const MovieWindow& window, const std::string& fileName, bool skippable);

// Whether a movie plays now: the MoviePlayer is registered with the game
// window (the menu greys the screen-mode items and Alt+Enter does nothing).
bool MovieIsPlaying();

// The movie system of the application window (main thread): made when a
// movie is to play and released after it (posted). Each request is released
// on its own, so the release posted after one movie leaves the system of the
// next one, asked for meanwhile, as it is. At the end of shutdown it goes
// whole, and a movie still playing ends.
void MovieSystemInit();
void MovieSystemRelease();
void MovieSystemShutdown();

// The device volume (hundredths of a decibel) of a movie volume: 0 and below
// give -10000, otherwise truncate(log10(v) x 3333.33 - 10000) on the
// logarithmic curve, else truncate(v x 10 - 10000); 1000 and above give 0.
int32_t MovieVolumeToDecibels(int32_t volume, bool logarithmic);

// The fade after a movie: step n (10 down to 1) of the fade from `playing`
// (hundredths of a decibel) to silence, linear in the device volume, then
// -10000: -10000 + n x (playing + 10000) / 10, truncated.
int32_t MovieFadeStep(int32_t playing, int32_t n);

// What the player is doing (tests).
struct MoviePlayerState {
  bool playing = false;          // between the start of the wait and the end of the movie
  bool registered = false;       // the MoviePlayer is the window's listener
  bool systemMade = false;       // the movie system exists
  int32_t audioVolume = -10000;  // the movie sound's device volume now (-10000 without sound)
  uint64_t picturesShown = 0;    // pictures handed over by the playing movie
  uint64_t picturesDropped = 0;  // pictures dropped because they were late
  int64_t positionMs = 0;        // the playing movie's clock
  bool ended = false;            // the playing movie has reached its end
};
MoviePlayerState MoviePlayerStateGet();

}  // namespace kiru

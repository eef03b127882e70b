// The one lookup of the files that a game names. Every file a game names
// goes through here: scripts, images, sounds and streamed sounds (each name
// of a TAB-separated list), cursor files, MIDI files and movies. Nothing
// above this layer reads a game-named file any other way, so one rule keeps
// the game inside its folder: a name is looked up in the component archives
// first (where any name is only a key) and then on the disk only when it
// stays inside the game folder (HostPathInside: no leading "\" or "/", no
// drive letter, no ".." that climbs above the folder). A name that leads
// out is not found, and the caller fails as for any missing file (a box for
// scripts and images, silence for sounds). Links inside the game folder are
// read through: packagers share assets that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiru {

// The bytes of a data file the game names: from the archives ("_s01.dat"
// to "_s07.dat", or on the game's disc), else the plain file. False with `bytes` empty and errno set when there is none
// (ENOENT for a name that leads out of the folder).
bool GameFileLoad(const std::string& name, std::vector<uint8_t>& bytes);

// The host path of a file that is opened by its path and never read from the
// archives (MIDI files, movies), for a name that stays inside the game
// folder; nullopt (errno ENOENT) for one that leads out. The file need not
// exist.
std::optional<std::string> GameFileHostPath(const std::string& name);

}  // namespace kiru

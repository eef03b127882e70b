// What a killed engine leaves in its save folder: the temporary files of the
// system files' and the save files' writes (".System.dat.tmp…",
// ".System.dat.bak.tmp…", ".Already.dat.tmp…", ".savedata.003.tmp…",
// ".savedata.---.tmp…"). They are removed at start-up.
#pragma once

#include <string_view>

namespace kiru {

// Whether a file name (host form) is a temporary file of a system file's or
// a save file's write, whatever its writer.
bool SaveFolderTemporaryName(std::string_view hostName);

// Removes the temporary files of those writes whose writer no
// longer runs from the save folder (game path; empty: the current folder),
// and nothing else. Run it before this process writes there. Returns how
// many were removed.
int SaveFolderSweep(std::string_view saveDirectory);

}  // namespace kiru

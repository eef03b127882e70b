// The game's two mouse cursors: the normal cursor and the one shown over
// selectable areas, loaded from cursor files named by "default.ini"
// (NomalCursor, SelectCursor), by the scripts (CursorLoad) and by save
// files.
//
// A cursor file is read through the one lookup of game-named files
// (GameFileLoad, shell/game_file.h: the component archives first, then a
// plain file inside the game folder), and parsed in memory: nothing is written to the disk on the
// way. The same bytes give the same cursor each time, so a game that loads
// its cursors again and again makes each of them once.
#pragma once

#include <string>
#include <string_view>

namespace kiru {

class Application;
struct PlatformCursor;

// The cursor of a cursor file (any thread); null when the file is missing
// or is no cursor.
PlatformCursor* CursorFileLoad(const std::string& fileName);

// Reloads both cursor handles through the cursor door: the normal cursor
// from the current normal name when it is not empty, else from the
// configured normal name; the select cursor likewise. A name that gives a
// cursor makes it the handle; otherwise (no name, or no cursor from it) the
// handle stays.
void CursorReload(Application& app);

// A cursor file name as the Application keeps it: at most 259 bytes, cut
// before a double-byte character that would not fit.
std::string CursorFileNameCut(std::string_view name);

}  // namespace kiru

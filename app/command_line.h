// The program's command line: what it asks for, read before anything else
// happens (before the game folder is entered or any file is written).
//
//   kiru [-systemconfig] [--script-converter] [--] [GAME_FOLDER]
//   kiru -h | --help | --version
//
// "-systemconfig" is taken in any letter case and anywhere among the words;
// the engine sees it in its own command line. "--" ends the options, so that
// the word after it names the folder even when it begins with "-". Words are
// taken in order: the first of a help, a version or a mistake (an option the
// program does not know, a second folder) decides.
#pragma once

#include <string>
#include <vector>

namespace kiru {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kMistake };
  Action action = Action::kRun;
  // kMistake: what is wrong, one line without the program name.
  std::string mistake;
  // The game folder, empty for the current one.
  std::string gameFolder;
  bool gameFolderGiven = false;
  bool scriptConverter = false;
  // The words the engine's own scan sees ("-systemconfig" as written).
  std::vector<std::string> engineWords;
};

CommandLine CommandLineParse(const std::vector<std::string>& words);

// Whether a word is the SYSTEM CONFIG option, in any letter case.
bool SystemConfigWord(const std::string& word);

}  // namespace kiru

/*
 * Reads the words once from left to right into a CommandLine, returning early at the first help,
 * version or mistake.
 */
#include "app/command_line.h"

#include <utility>

#include "platform/text.h"

namespace kiru {

bool SystemConfigWord(const std::string& word) {
  static constexpr char kOption[] = "-systemconfig";
  // sizeof counts the terminating zero, so one is taken off to get the option's length.
  if (word.size() != sizeof kOption - 1) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (AsciiToLower(word[i]) != kOption[i]) return false;
  }
  return true;
}

CommandLine CommandLineParse(const std::vector<std::string>& words) {
  CommandLine line;
  // Returns a copy of the line with whatever was read before the mistake still in it.
  const auto mistake = [&line](std::string text) {
    line.action = CommandLine::Action::kMistake;
    line.mistake = std::move(text);
    return line;
  };
  bool optionsEnded = false;
  for (const std::string& word : words) {
    // An empty word counts as a folder, which is why gameFolderGiven is kept beside the name. A
    // lone "-" is an option, and an unknown one.
    const bool option = !optionsEnded && !word.empty() && word[0] == '-';
    if (!option) {
      if (line.gameFolderGiven) {
        return mistake("one game folder only: \"" + line.gameFolder + "\" and \"" + word + "\" were given");
      }
      line.gameFolder = word;
      line.gameFolderGiven = true;
    } else if (word == "--") {
      // After this "-- -x" gives the folder "-x", and a second "--" would itself be a folder name.
      optionsEnded = true;
    } else if (word == "-h" || word == "--help") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (word == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (word == "--script-converter") {
      line.scriptConverter = true;
    } else if (SystemConfigWord(word)) {
      line.engineWords.push_back(word);
    } else {
      return mistake("unknown option \"" + word + "\"");
    }
  }
  return line;
}

}  // namespace kiru

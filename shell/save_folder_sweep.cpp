#include "shell/save_folder_sweep.h"

#include <string>

#include "platform/hostfile.h"
#include "platform/text.h"

namespace kiru {

namespace {

// A save file: "savedata." and a slot number of at least three digits (a
// negative one with its minus), or "savedata.---".
bool SaveFileName(std::string_view target) {
  constexpr std::string_view prefix = "savedata.";
  if (target.size() <= prefix.size() || !SjisStartsWithNoCase(target, prefix)) return false;
  std::string_view rest = target.substr(prefix.size());
  if (rest == "---") return true;
  if (rest.front() == '-') rest.remove_prefix(1);
  if (rest.size() < 3) return false;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The files that are written by a replace, as the resolver may have found
// them (letter case ignored).
bool SystemFileName(std::string_view target) {
  for (std::string_view name : {"System.dat", "System.dat.bak", "Already.dat"}) {
    if (SjisStrICmp(target, name) == 0) return true;
  }
  return SaveFileName(target);
}

}  // namespace

bool SaveFolderTemporaryName(std::string_view hostName) {
  std::string target;
  long writer = 0;
  return HostTemporaryNameParse(hostName, target, writer) && SystemFileName(target);
}

int SaveFolderSweep(std::string_view saveDirectory) { return HostTemporariesSweep(saveDirectory, SystemFileName); }

}  // namespace kiru

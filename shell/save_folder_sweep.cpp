#include "shell/save_folder_sweep.h"

#include <string>

#include "platform/hostfile.h"
#include "platform/text.h"

namespace kiru {

namespace {

// The files that are written by a replace, as the resolver may have found
// them (letter case ignored).
bool SystemFileName(std::string_view target) {
  for (std::string_view name : {"System.dat", "System.dat.bak", "Already.dat"}) {
    if (SjisStrICmp(target, name) == 0) return true;
  }
  return false;
}

}  // namespace

bool SaveFolderTemporaryName(std::string_view hostName) {
  std::string target;
  long writer = 0;
  return HostTemporaryNameParse(hostName, target, writer) && SystemFileName(target);
}

int SaveFolderSweep(std::string_view saveDirectory) { return HostTemporariesSweep(saveDirectory, SystemFileName); }

}  // namespace kiru

// The save door: the run loop, the key wait, the choices, start-up and
// shutdown reach the save files through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/doors.h"

namespace kiru {

struct SaveDataCheckedFile;

class SaveDataDoor : public SaveDoor {
 public:
  SaveDataDoor();
  ~SaveDataDoor() override;

  void FileDelete(int32_t slot) override;
  void NamedFileDelete(const std::string& name) override;
  void NamedFileWrite(ScriptEngine& engine, const std::string& name) override;
  void SlotWriteNoComment(ScriptEngine& engine, int32_t slot) override;
  // Reads and checks the slot's file; a file that cannot be read or fails
  // the checks shows the "SaveData Load Error" box and gives false. The
  // checked file is kept for the Load that follows.
  bool LoadCheck(int32_t slot) override;
  // Drawing suspended, then the slot's file (the one LoadCheck kept, else
  // read and checked again) restored into the engine, whose stack the run
  // loop has emptied.
  void Load(ScriptEngine& engine, int32_t slot) override;

 private:
  std::unique_ptr<SaveDataCheckedFile> checked_;
};

}  // namespace kiru

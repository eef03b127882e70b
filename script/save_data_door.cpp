/*
 * Gives the run loop its way to load, write and delete save files. A load can go in two steps:
 * LoadCheck reads and parses a slot and keeps the result in checked_, then Load takes that result
 * and restores the engine from it. The other methods pass straight through to the save functions
 * and drop their results.
 */
#include "script/save_data_door.h"

#include <vector>

#include "graphics/screen.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "script/engine.h"
#include "script/save_data.h"

namespace kiru {

// A save file read whole and checked, with the parts found in its bytes.
struct SaveDataCheckedFile {
  int32_t slot = 0;
  std::vector<uint8_t> bytes;
  // Its spans point into bytes, so both must live together and bytes must not change after the
  // parse.
  SaveDataContents contents;
};

namespace {

// Reads and checks a slot's file; the box when it fails.
std::unique_ptr<SaveDataCheckedFile> SlotCheck(int32_t slot) {
  auto file = std::make_unique<SaveDataCheckedFile>();
  file->slot = slot;
  const std::string name = SaveDataFileName(slot);
  // Stays as the reason when the read fails, because the parse is then skipped.
  std::string reason = "the file cannot be read";
  if (HostFileRead(name, file->bytes) && SaveDataParse(file->bytes, file->contents, &reason)) return file;
  MessageBoxShow(nullptr, SaveDataLoadErrorText(name, reason).c_str(), kSaveDataLoadErrorCaption,
                 MB_OK | MB_ICONWARNING);
  return nullptr;
}

}  // namespace

SaveDataDoor::SaveDataDoor() = default;
SaveDataDoor::~SaveDataDoor() = default;

void SaveDataDoor::FileDelete(int32_t slot) { SaveDataFileDelete(slot); }

void SaveDataDoor::NamedFileDelete(const std::string& name) { SaveDataNamedFileDelete(name); }

void SaveDataDoor::NamedFileWrite(ScriptEngine& engine, const std::string& name) {
  SaveDataWriteNamed(name, engine, nullptr);
}

void SaveDataDoor::SlotWriteNoComment(ScriptEngine& engine, int32_t slot) { SaveDataWriteSlotNoComment(slot, engine); }

bool SaveDataDoor::LoadCheck(int32_t slot) {
  checked_ = SlotCheck(slot);
  return checked_ != nullptr;
}

void SaveDataDoor::Load(ScriptEngine& engine, int32_t slot) {
  // Taking the pointer empties checked_, so a kept file serves one Load at most; one kept for
  // another slot is dropped and the wanted slot read instead.
  std::unique_ptr<SaveDataCheckedFile> file = std::move(checked_);
  if (file == nullptr || file->slot != slot) file = SlotCheck(slot);
  if (file == nullptr) return;
  if (WindowScreen* screen = GameScreenGet()) screen->DrawingSuspended = 1;
  // Cleared only once a checked file is in hand, because SaveDataRestore expects an empty stack.
  engine.Stack.Clear();
  SaveDataRestore(SaveDataFileName(slot), engine, file->contents);
}

}  // namespace kiru

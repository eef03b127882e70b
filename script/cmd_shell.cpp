// The shell commands (see cmd_shell.h).
#include "script/cmd_shell.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "script/engine.h"
#include "script/key_wait.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_file.h"
#include "shell/util.h"

namespace kiru {

namespace fs = std::filesystem;

namespace {

// Translates script operands into calls on the Application, the engine, the windows and the
// archives, and hands back a number or no value. The box and save commands send a message to a
// window and turn its reply into 1 or 0. Both extraction commands meet in FileExtractTo, which
// loads the archive entry, then settles the target path and writes last, so a refusal on the way
// writes nothing.
ScriptResult IntResult(int32_t v) { return ScriptValue::Int(v); }

// Whether `path` (canonical) is `root` or lies below it.
bool Within(const fs::path& path, const fs::path& root) {
  // Compares whole path components, not characters: with root /a/game, the path /a/game/x uses up
  // the root and passes, while /a/game2 stops at "game" and fails. A path shorter than the root
  // also leaves r before the end.
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// Whether a target of FileExtract stays inside the game folder (the current
// folder): the name's own form (no drive letter, no leading separator, no
// ".." that climbs out), the real folder it lands in, and the file a link at
// the name leads to.
bool ExtractTargetInside(std::string_view gamePath) {
  if (gamePath.empty() || !HostPathInside(gamePath)) return false;
  std::error_code error;
  // The root is resolved to its real path because Within compares components as spelled; a link in
  // the game folder's own path would otherwise make every target look foreign.
  const fs::path root = fs::canonical(fs::current_path(error), error);
  if (error) return false;
  const fs::path target(HostPathResolve(gamePath));
  // A name ending in a separator means a folder and cannot be written as a file.
  if (!target.has_filename()) return false;
  // canonical needs an existing folder, so a target in a missing folder is refused here. A bare
  // file name has no parent and is judged by the current folder.
  const fs::path folder = fs::canonical(target.has_parent_path() ? target.parent_path() : fs::path("."), error);
  if (error || !Within(folder, root)) return false;
  // symlink_status looks at the link itself instead of following it. A target that does not exist
  // yet is no link, and the folder check above has already decided for it.
  const fs::file_status status = fs::symlink_status(target, error);
  if (!error && fs::is_symlink(status)) {
    const fs::path real = fs::weakly_canonical(target, error);
    if (error || !Within(real, root)) return false;
  }
  return true;
}

}  // namespace

// The stored flag is the reverse of the script's: on = 1 stores false and returns 1, on = 0 stores
// true and returns 0.
ScriptResult CommandDefaultKeyinSoundStopSet(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  Application& app = ApplicationGet();
  if (args.Has(0)) app.KeyinSoundNoStop = args.Int(0) == 0;
  return IntResult(app.KeyinSoundNoStop ? 0 : 1);
}

ScriptResult CommandDefaultKeyinSoundStopGet(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(ApplicationGet().KeyinSoundNoStop ? 0 : 1);
}

ScriptResult CommandAlreadyNoWaitModeSet(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Has(0)) engine.AlreadyNoWaitMode = args.Int(0) != 0 ? 1 : 0;
  return IntResult(engine.AlreadyNoWaitMode);
}

ScriptResult CommandAlreadyNoWaitModeGet(ScriptEngine& engine, int32_t, const Operand*) {
  return IntResult(engine.AlreadyNoWaitMode);
}

ScriptResult CommandConfirmation(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (args.Count() == 0) return IntResult(0);
  uint32_t message = ConfirmMessage;
  const char* caption = SjisLiteral("確認");
  // Operand 0 is the text only when it stands alone; with a second operand it becomes the caption.
  const char* text = args.Text(0);
  if (args.Count() >= 2) {
    caption = args.Text(0);
    text = args.Text(1);
    switch (args.Int(2, 0)) {
      case 0:
        message = ConfirmMessage;
        break;
      case 1:
        message = NoticeMessage;
        break;
      case 2:
        message = YesNoMessage;
        break;
      default:
        return IntResult(0);
    }
  }
  // The reply is the player's answer, so both strings must stay valid until the call returns.
  const intptr_t answer =
      ShellDoorGet().GameWindowSend(message, reinterpret_cast<uintptr_t>(caption), reinterpret_cast<intptr_t>(text));
  return IntResult(answer == 1 ? 1 : 0);
}

ScriptResult CommandNowScriptStateGet(ScriptEngine&, int32_t, const Operand*) { return IntResult(NowScriptState); }

ScriptResult CommandSystemDataWrite(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(MessageSend(ApplicationGet().ApplicationWindow, SystemDataSaveMessage) != 0 ? 1 : 0);
}

ScriptResult CommandAlreadyDataWrite(ScriptEngine&, int32_t, const Operand*) {
  return IntResult(MessageSend(ApplicationGet().ApplicationWindow, AlreadyDataSaveMessage) != 0 ? 1 : 0);
}

bool FileExtractTo(const std::string& name, const std::string& target, bool ask) {
  std::vector<uint8_t> data;
  if (!GameArchiveFileLoad(name, data)) {
    // Only archive entries can be extracted.
    const std::string text = "filename:" + name + "\n";
    MessageBoxShow(nullptr, text.c_str(), "ComponentFile Access Error", MB_OK | MB_ICONWARNING);
    return false;
  }
  std::string path = target;
  if (ask) {
    // The player may choose any file.
    if (!ShellDoorGet().SaveFileDialog(SjisLiteral("ファイル出力先の選択"), SjisCut(target, kFileDialogPathMax),
                                       path)) {
      return false;
    }
    // Bytes and characters are limited separately because a Shift_JIS character can take two
    // bytes: 200 kanji are 400 bytes but 200 characters and pass, while 256 characters are
    // refused.
    if (path.empty() || path.size() > kFileDialogPathMax ||
        SjisToUtf32(path).size() >= kFileDialogChosenCharactersMax) {
      return false;
    }
  } else if (!ExtractTargetInside(target)) {
    return false;
  }
  return HostFileReplace(path, data);
}

ScriptResult CommandFileExtract(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return IntResult(0);
  const std::string name = args.Text(0);
  // When the name doubles as the target, any folder in it must already exist, or
  // ExtractTargetInside refuses it.
  return IntResult(FileExtractTo(name, args.Has(1) ? std::string(args.Text(1)) : name, false) ? 1 : 0);
}

ScriptResult CommandFileExtractDialog(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  if (!args.Has(0)) return IntResult(0);
  const std::string name = args.Text(0);
  return IntResult(FileExtractTo(name, args.Has(1) ? std::string(args.Text(1)) : name, true) ? 1 : 0);
}

ScriptResult CommandFileExistCheck(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // A name the game gives is looked for inside the game folder only, as for
  // every file it names.
  return IntResult(args.Has(0) && HostPathInside(args.Text(0)) && FileExists(args.Text(0)) ? 1 : 0);
}

ScriptResult CommandIndex(ScriptEngine& engine, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // Cleared first, so a call without text leaves no value at all, which differs from an empty
  // text.
  engine.IndexText.reset();
  if (args.Has(0)) engine.IndexText = std::string(args.Text(0));
  return std::nullopt;
}

ScriptResult CommandWindowIconChange(ScriptEngine&, int32_t count, const Operand* operands) {
  const OperandList args(count, operands);
  // The mask keeps numbers in 0 to 65535: 65537 selects 1.
  if (args.Has(0)) ShellDoorGet().WindowIconSet(args.Int(0) & 0xFFFF);
  return std::nullopt;
}

ScriptResult CommandDebugModeCheck(ScriptEngine&, int32_t, const Operand*) { return IntResult(0); }

}  // namespace kiru

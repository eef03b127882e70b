/*
 * Turns a named script file into a runnable Script. The bytes are either read as compiled code or,
 * as text, offered to an optional converter library and then compiled; the result is moved into
 * the Script only when all of that has succeeded. Failures go to the player in message boxes and
 * set a flag that callers can query and reset. The converter must be allowed and then loaded
 * before the scripts it should convert.
 */
#include "script/script_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dynlib.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "script/compiler.h"
#include "script/engine.h"
#include "script/variables.h"
#include "shell/already_data.h"
#include "shell/exit_status.h"
#include "shell/game_file.h"

namespace kiru {
namespace {

void ScriptLoadErrorShow(const std::string& fileName) {
  std::string text = "Script Convert Error\n\nScripte[" + fileName + "]";
  MessageBoxShow(nullptr, text.c_str(), "Script Convert Error", MB_OK | MB_ICONERROR);
}

// The converter library, loaded only when the player allows it.
DynamicLibrary* gConverterLibrary = nullptr;
// Null means that texts are compiled just as they were read.
ScriptPreConvertFunction gConverter = nullptr;
std::atomic<bool> gConverterAllowed{false};

// Once set, it stays set through later successful loads until ScriptLoadFailedReset.
std::atomic<bool> gLoadFailed{false};

bool LoadFailed() {
  gLoadFailed = true;
  return false;
}

}  // namespace

bool ScriptFileLoad(Script& script, const std::string& fileName) {
  std::vector<uint8_t> bytes;
  // The archives, then the disk; a name that would lead out of the game
  // folder is not found there.
  while (!GameFileLoad(fileName, bytes)) {
    // Taken first, since the calls below may overwrite errno. The box shows it in hexadecimal, so
    // error 13 reads as "d".
    const int error = errno;
    char text[1024];
    std::snprintf(text, sizeof text, "filename:%s\nerrorcode:%x\n\nerrorcomment:%s", fileName.c_str(),
                  static_cast<unsigned>(error), std::strerror(error));
    const int answer = MessageBoxShow(nullptr, text, "File Access Error", MB_ABORTRETRYIGNORE | MB_ICONERROR);
    // Abort ends the game, in order: what a quit saves is saved.
    if (answer == IDABORT) GameEndForError(kExitAborted);
    // Retry goes round the loop and reads again; Ignore gives the load up as failed.
    if (answer != IDRETRY) return LoadFailed();
  }

  CompiledScript compiled;
  if (CompiledScriptMagicCheck(bytes)) {
    if (!CompiledScriptRead(bytes, compiled)) {
      ScriptLoadErrorShow(fileName);
      return LoadFailed();
    }
  } else {
    const char* text = reinterpret_cast<const char*>(bytes.data());
    size_t size = bytes.size();
    // Owns the converter's buffer until the function returns, because text may point into it while
    // ScriptCompile runs.
    std::unique_ptr<char, decltype(&std::free)> converted(nullptr, &std::free);
    if (gConverter != nullptr) {
      ScriptConvertOutput output{0, nullptr};
      // The converter takes a signed 32-bit size, so a longer text is announced as INT32_MAX
      // bytes; size itself keeps the full length for the compiler.
      const int32_t inSize = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
      const uint8_t answer = gConverter(fileName.c_str(), text, inSize, 0, 0, &output);
      // Taken over before the answer is looked at, so a buffer that comes with a refusal is freed
      // too.
      converted.reset(output.buffer);
      // Only a converted text that is really there replaces the file's.
      if (answer == 1 && output.buffer != nullptr && output.size >= 0) {
        text = output.buffer;
        size = static_cast<size_t>(output.size);
      }
    }
    const bool compiledOk = ScriptCompile(text, size, compiled);
    if (!compiledOk) {
      ScriptLoadErrorShow(fileName);
      return LoadFailed();
    }
  }

  // Up to here only locals were filled, so a failed load leaves the caller's script untouched.
  script.compiled = std::move(compiled);
  ItemNamesResolve(script.compiled);
  // A negative count is taken as 0, as the cast would turn -1 into a huge size. A count of 3 gives
  // three default values, and values from an earlier load are discarded.
  script.variables.assign(static_cast<size_t>(script.compiled.variableCount > 0 ? script.compiled.variableCount : 0),
                          ScriptValue{});
  script.name = fileName;
  uint8_t* flags = nullptr;
  if (AlreadyDataEntryGet(AlreadyDataListGet(), fileName, script.compiled.CodeCount(), &flags)) {
    script.readFlags = flags;
  }
  return true;
}

// False only for Cancel in a Retry/Cancel box; a box with just OK gives true however it is closed.
bool CompilerBoxReporter::Report(const CompilerMessage& message) {
  const uint32_t flags = MB_ICONERROR | (message.retryCancel ? MB_RETRYCANCEL : MB_OK);
  const int answer = MessageBoxShow(nullptr, message.text.c_str(), kCompilerErrorCaption, flags);
  return !(message.retryCancel && answer == IDCANCEL);
}

bool ScriptCompile(const char* text, size_t size, CompiledScript& out) {
  CompilerBoxReporter boxes;
  return ScriptCompile(text, size, out, boxes);
}

bool ScriptConverterLoad() {
  if (gConverterLibrary != nullptr) return true;
  if (!gConverterAllowed) return false;
  if (!HostFileExists(kScriptConverterFile)) return false;
  std::string path = HostPathResolve(kScriptConverterFile);
  // The system loader searches its library folders for a name without a slash; "./Text2krs.so"
  // ties it to the current folder.
  if (path.find('/') == std::string::npos) path = "./" + path;
  gConverterLibrary = DynamicLibraryOpen(path);
  if (gConverterLibrary == nullptr) {
    std::fprintf(stderr, "%s: %s\n", kScriptConverterFile, DynamicLibraryError().c_str());
    return false;
  }
  gConverter =
      reinterpret_cast<ScriptPreConvertFunction>(DynamicLibrarySymbol(gConverterLibrary, kScriptConverterExport));
  return true;
}

void ScriptConverterAllow(bool allowed) { gConverterAllowed = allowed; }

bool ScriptConverterAllowed() { return gConverterAllowed; }

bool ScriptLoadFailed() { return gLoadFailed; }

void ScriptLoadFailedReset() { gLoadFailed = false; }

void ScriptConverterUnload() {
  // Cleared before the close, because it points at code inside the library.
  gConverter = nullptr;
  DynamicLibraryClose(gConverterLibrary);
  gConverterLibrary = nullptr;
}

}  // namespace kiru

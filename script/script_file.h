// Script files: compiled files (magic "KRS", compiled_file.h) and script
// texts compiled when they are loaded, read from the component archives or
// the game folder. A text's findings are shown in message boxes.
//
// The converter library: when the player allows it (ScriptConverterAllow)
// and the game folder holds "Text2krs.so" exporting
//   uint8_t ScriptPreConvert(const char* fileName, const char* text,
//                            int32_t size, int32_t, int32_t,
//                            ScriptConvertOutput* out);
// every script text is handed to it before it is compiled. It answers 1 when
// it put a converted text into `out`; the buffer must come from malloc (the
// loader frees it with free). Without the library, or without the player's
// leave (the library is native code of the game folder, so it is never
// loaded unasked), nothing is converted.
#pragma once

#include <cstdint>
#include <string>

#include "script/compiled_file.h"
#include "script/compiled_script.h"
#include "script/compiler.h"

namespace kiru {

struct Script;

inline constexpr char kScriptConverterFile[] = "Text2krs.so";
inline constexpr char kScriptConverterExport[] = "ScriptPreConvert";

struct ScriptConvertOutput {
  int32_t size;
  char* buffer;
};
using ScriptPreConvertFunction = uint8_t (*)(const char* fileName, const char* text, int32_t size, int32_t, int32_t,
                                             ScriptConvertOutput* out);

// Fills a script from a named file (archives first, then the disk): code,
// items, pool, an empty variable table, the name and the read flags. False
// when the file could not be read, was refused or failed to compile (after
// the loader's box); the script is then left without code. A name that
// leads out of the game folder is not looked for on the disk. Abort in the
// file error box ends the game in order (GameEndForError).
bool ScriptFileLoad(Script& script, const std::string& fileName);

// Shows each finding of the compiler in a message box with the compiler's
// caption (error icon; Retry and Cancel where the finding offers them).
class CompilerBoxReporter final : public CompilerReporter {
 public:
  bool Report(const CompilerMessage& message) override;
};

// Compiles a script text, its findings in message boxes.
bool ScriptCompile(const char* text, size_t size, CompiledScript& out);

// Whether a load failed since the start (or the last reset).
bool ScriptLoadFailed();
void ScriptLoadFailedReset();

// Whether the player allows the game folder's converter library (off until
// allowed: a command-line option or the player's environment).
void ScriptConverterAllow(bool allowed);
bool ScriptConverterAllowed();

// Loads the converter library from the game folder unless it is loaded;
// true when it is there and allowed.
bool ScriptConverterLoad();
void ScriptConverterUnload();

}  // namespace kiru

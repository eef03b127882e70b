// Compiles a script text into a compiled script file.
//   krs_compile [--scramble] [--header-size N] INPUT OUTPUT
// Findings of the compiler are written to stderr; a text that fails the
// source checks writes nothing and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hostfile.h"
#include "platform/text.h"
#include "script/compiled_file.h"
#include "script/compiler.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: krs_compile [--scramble] [--header-size N] INPUT OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool scramble = false;
  uint32_t headerSize = kiru::kCompiledHeaderSize;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scramble") == 0) {
      scramble = true;
    } else if (std::strcmp(argv[i], "--header-size") == 0 && i + 1 < argc) {
      headerSize = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (std::strcmp(argv[i], "--help") == 0) {
      Usage();
      return 0;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return Usage();

  std::vector<uint8_t> text;
  if (!kiru::HostFileRead(files[0], text)) {
    std::fprintf(stderr, "krs_compile: cannot read %s\n", files[0].c_str());
    return 1;
  }
  kiru::CompilerMessageLog log;
  kiru::CompiledScript compiled;
  const bool ok = kiru::ScriptCompile(reinterpret_cast<const char*>(text.data()), text.size(), compiled, log);
  for (const kiru::CompilerMessage& m : log.messages) {
    std::fprintf(stderr, "%s: %s\n", files[0].c_str(), kiru::SjisToUtf8(m.text).c_str());
  }
  if (!ok) return 1;
  const std::vector<uint8_t> bytes = kiru::CompiledScriptWrite(compiled, scramble, headerSize);
  if (!kiru::HostFileReplace(files[1], bytes)) {
    std::fprintf(stderr, "krs_compile: cannot write %s\n", files[1].c_str());
    return 1;
  }
  return 0;
}

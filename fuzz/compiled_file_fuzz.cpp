// Feeds arbitrary bytes to the reader of compiled script files on its own
// (the run fuzzer reaches it only behind the magic). A file that is read
// passes the whole check, and written again, scrambled or not, it reads
// back to the same script.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "script/compiled_file.h"
#include "script/compiled_script.h"

namespace {

bool Same(const kiru::CompiledScript& a, const kiru::CompiledScript& b) {
  if (a.code != b.code || a.pool != b.pool || a.variableCount != b.variableCount) return false;
  if (a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const kiru::ScriptItem& x = a.items[i];
    const kiru::ScriptItem& y = b.items[i];
    if (x.type != y.type || x.nameOffset != y.nameOffset || x.valueOffset != y.valueOffset || x.extra != y.extra) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  kiru::CompiledScript read;
  if (!kiru::CompiledScriptRead(bytes, read)) {
    if (!read.Empty() || !read.items.empty() || !read.pool.empty()) std::abort();
    return 0;
  }
  if (!kiru::CompiledScriptValidate(read)) std::abort();
  for (const kiru::ScriptItem& item : read.items) {
    if (item.type == kiru::kItemCommand && item.extra != 0) std::abort();  // cached rows are not trusted
  }
  for (bool scramble : {false, true}) {
    kiru::CompiledScript again;
    if (!kiru::CompiledScriptRead(kiru::CompiledScriptWrite(read, scramble), again)) std::abort();
    if (!Same(read, again)) std::abort();
  }
  return 0;
}

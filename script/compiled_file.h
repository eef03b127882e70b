// The compiled script file: the format the loader reads and the compile
// tool writes.
//
// Compiled file, little-endian, offsets from the start of the file:
//    0  3  magic "KRS"              20  4  code count (words)
//    3  3  not read                 24  4  item offset
//    6  2  pool scramble flag (1)   28  4  item count (16-byte items)
//    8  4  header size              32  4  pool offset
//   12  4  not read                 36  4  pool size (bytes)
//   16  4  code offset              40  4  variable count
//                                   44  4  not read
// The reader takes min(header size, 48) bytes of header (unsigned) and reads
// the fields beyond them as 0. A scrambled pool has every byte combined with
// kCompiledPoolScramble by exclusive or. A file is checked whole before it is
// used: every section inside the file, every code word an item, every
// command's operands inside the code, every offset inside the pool (texts
// with their NUL inside it), every temporary inside the variable table and
// every jump slot at an instruction; a file that fails is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "script/compiled_script.h"

namespace kiru {

inline constexpr char kCompiledScriptMagic[3] = {'K', 'R', 'S'};
inline constexpr uint32_t kCompiledHeaderSize = 48;
// The byte the data pool of a scrambled compiled file is combined with;
// shared with every writer of compiled files.
inline constexpr uint8_t kCompiledPoolScramble = 0xA7;

// Whether the bytes begin with the compiled-file magic.
bool CompiledScriptMagicCheck(std::span<const uint8_t> bytes);

// Reads a compiled file's bytes. False (with a short reason) when the file
// is refused; `out` is then empty. Cached command indices are cleared.
bool CompiledScriptRead(std::span<const uint8_t> bytes, CompiledScript& out, std::string* reason = nullptr);

// Checks a compiled script whole (see above). False with a reason.
bool CompiledScriptValidate(const CompiledScript& compiled, std::string* reason = nullptr);

// The bytes of a compiled file: header (its size field set to headerSize;
// fields past headerSize are not written when it is below 48), code, items,
// pool (scrambled when asked).
std::vector<uint8_t> CompiledScriptWrite(const CompiledScript& compiled, bool scramble,
                                         uint32_t headerSize = kCompiledHeaderSize);

}  // namespace kiru

/*
 * Converts a compiled script between its file bytes and the in-memory form: code words, an item
 * table and a pool of integers and texts. The reader takes the header first, checks that the three
 * sections lie inside the file, copies them out, undoes the pool scrambling and then has the
 * validator check how they refer to each other. A refused read leaves the output cleared. The
 * writer lays the sections back to back behind the header and does not validate what it is given.
 */
#include "script/compiled_file.h"

#include <cstring>

#include "platform/byte_order.h"

namespace kiru {
namespace {

// Header field offsets.
constexpr size_t kScrambleFlagAt = 6;
constexpr size_t kHeaderSizeAt = 8;
constexpr size_t kCodeOffsetAt = 16;
constexpr size_t kCodeCountAt = 20;
constexpr size_t kItemOffsetAt = 24;
constexpr size_t kItemCountAt = 28;
constexpr size_t kPoolOffsetAt = 32;
constexpr size_t kPoolSizeAt = 36;
constexpr size_t kVariableCountAt = 40;

uint32_t U32At(const uint8_t* p, size_t at) { return LeU32At(p + at); }
int32_t I32At(const uint8_t* p, size_t at) { return LeI32At(p + at); }
void U32Put(std::vector<uint8_t>& out, size_t at, uint32_t v) { LeU32Put(out.data() + at, v); }

// Always returns false, so a check can refuse and give its reason in one statement. The caller may
// pass null when it does not want the reason.
bool Refuse(std::string* reason, const char* why) {
  if (reason != nullptr) *reason = why;
  return false;
}

// A section of count elements of `width` bytes at offset, inside the file.
bool SectionInside(int32_t offset, int32_t count, uint64_t width, uint64_t fileSize) {
  // Negative values must go before the casts below, which would turn them into huge unsigned
  // numbers.
  if (offset < 0 || count < 0) return false;
  // The 64-bit sum cannot wrap for two int32 values and a small width. Offset 40 with 3 elements
  // of 4 bytes needs a file of at least 52 bytes; an empty section may begin exactly at the end.
  return static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * width <= fileSize;
}

// Types whose nameOffset must lead to a pool text. For the other types the validator leaves
// nameOffset unchecked.
bool ItemHasName(int32_t type) {
  switch (type) {
    case kItemCommand:
    case kItemSymbol:
    case kItemNamedInt:
    case kItemFlagArrayName:
    case kItemStringName:
    case kItemFlagElement:
    case kItemStringElement:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CompiledScriptMagicCheck(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && std::memcmp(bytes.data(), kCompiledScriptMagic, 3) == 0;
}

// Stops at the first fault. The order matters: the items are checked first, because the walk over
// the code looks up item types and the last loop reads pool slots that the first one has proved
// valid.
bool CompiledScriptValidate(const CompiledScript& c, std::string* reason) {
  const int32_t codeCount = c.CodeCount();
  const int32_t itemCount = c.ItemCount();
  // Each temporary has its own item.
  if (c.variableCount < 0 || c.variableCount > itemCount) return Refuse(reason, "variable count");

  for (const ScriptItem& item : c.items) {
    if (item.type < kItemCommand || item.type > kItemStringVariable) return Refuse(reason, "item type");
    if (ItemHasName(item.type) && c.PoolText(item.nameOffset) == nullptr) return Refuse(reason, "item name");
    // The type decides what valueOffset means: a pool integer, a pool text or the index of a
    // temporary. Element items keep the pool slot of their index in extra.
    switch (item.type) {
      case kItemSymbol:
      case kItemNamedInt:
      case kItemIntConstant:
        if (!c.PoolSlotValid(item.valueOffset)) return Refuse(reason, "value slot");
        break;
      case kItemText:
      case kItemStringLiteral:
        if (c.PoolText(item.valueOffset) == nullptr) return Refuse(reason, "text");
        break;
      case kItemFlagElement:
      case kItemStringElement:
        if (!c.PoolSlotValid(item.extra)) return Refuse(reason, "index slot");
        break;
      case kItemVariable:
      case kItemIntVariable:
      case kItemStringVariable:
        if (item.valueOffset < 0 || item.valueOffset >= c.variableCount) return Refuse(reason, "temporary");
        break;
      default:
        break;
    }
  }

  // Instructions, and where each begins.
  std::vector<bool> starts(static_cast<size_t>(codeCount), false);
  // The step is taken in the body, since a command also covers its count word and operands while
  // any other item is one word.
  for (int32_t pc = 0; pc < codeCount;) {
    if (!c.ItemValid(c.code[pc])) return Refuse(reason, "code word");
    starts[pc] = true;
    if (c.items[c.code[pc]].type != kItemCommand) {
      ++pc;
      continue;
    }
    if (pc + 1 >= codeCount) return Refuse(reason, "operand count");
    // Held in 64 bits so that a count near the int32 maximum cannot overflow the sum compared with
    // codeCount.
    const int64_t n = c.code[pc + 1];
    if (n < 0 || pc + kCommandHeaderWords + n > codeCount) return Refuse(reason, "operand count");
    for (int64_t i = 0; i < n; ++i) {
      if (!c.ItemValid(c.code[pc + kCommandHeaderWords + i])) return Refuse(reason, "operand");
    }
    pc += kCommandHeaderWords + static_cast<int32_t>(n);
  }

  // Labels and braces lead to an instruction (negative: none).
  for (const ScriptItem& item : c.items) {
    if (item.type != kItemSymbol) continue;
    const int32_t slot = c.PoolIntGet(item.valueOffset);
    // The range test comes before the lookup in starts. A slot on a count word or an operand is
    // refused too, because only the first word of an instruction is marked.
    if (slot >= 0 && (slot >= codeCount || !starts[slot])) return Refuse(reason, "jump slot");
  }
  return true;
}

bool CompiledScriptRead(std::span<const uint8_t> bytes, CompiledScript& out, std::string* reason) {
  out.Clear();
  if (!CompiledScriptMagicCheck(bytes)) return Refuse(reason, "magic");
  // The header size field ends at byte 12, so a shorter file cannot even tell its header size.
  if (bytes.size() < kHeaderSizeAt + 4) return Refuse(reason, "header");
  const uint32_t headerSize = U32At(bytes.data(), kHeaderSizeAt);
  const size_t taken = headerSize < kCompiledHeaderSize ? headerSize : kCompiledHeaderSize;
  if (bytes.size() < taken) return Refuse(reason, "header");
  // Fields past the declared header size stay 0. A header of 24 bytes still gives the code offset
  // and count, but its items, pool and variable count read as zero.
  uint8_t header[kCompiledHeaderSize] = {};
  std::memcpy(header, bytes.data(), taken);

  // A 16-bit flag, low byte first. Only the value 1 means scrambled; any other leaves the pool as
  // stored.
  const bool scrambled = (header[kScrambleFlagAt] | header[kScrambleFlagAt + 1] << 8) == 1;
  const int32_t codeOffset = I32At(header, kCodeOffsetAt);
  const int32_t codeCount = I32At(header, kCodeCountAt);
  const int32_t itemOffset = I32At(header, kItemOffsetAt);
  const int32_t itemCount = I32At(header, kItemCountAt);
  const int32_t poolOffset = I32At(header, kPoolOffsetAt);
  const int32_t poolSize = I32At(header, kPoolSizeAt);
  const int32_t variableCount = I32At(header, kVariableCountAt);

  const uint64_t size = bytes.size();
  // These checks come before the resizes, so a damaged count cannot request memory out of
  // proportion to the file.
  if (!SectionInside(codeOffset, codeCount, 4, size)) return Refuse(reason, "code section");
  if (!SectionInside(itemOffset, itemCount, sizeof(ScriptItem), size)) return Refuse(reason, "item section");
  if (!SectionInside(poolOffset, poolSize, 1, size)) return Refuse(reason, "pool section");
  if (variableCount < 0) return Refuse(reason, "variable count");

  out.code.resize(static_cast<size_t>(codeCount));
  for (int32_t i = 0; i < codeCount; ++i) out.code[i] = I32At(bytes.data(), codeOffset + 4 * static_cast<size_t>(i));
  out.items.resize(static_cast<size_t>(itemCount));
  for (int32_t i = 0; i < itemCount; ++i) {
    // The struct's size is the stride in the file, so changing ScriptItem changes the format.
    const size_t at = itemOffset + sizeof(ScriptItem) * static_cast<size_t>(i);
    ScriptItem& item = out.items[i];
    item.type = I32At(bytes.data(), at);
    item.nameOffset = I32At(bytes.data(), at + 4);
    item.valueOffset = I32At(bytes.data(), at + 8);
    item.extra = I32At(bytes.data(), at + 12);
    if (item.type == kItemCommand) item.extra = 0;  // cached command rows are not trusted
  }
  out.pool.assign(bytes.begin() + poolOffset, bytes.begin() + poolOffset + poolSize);
  if (scrambled) {
    // XOR with the same constant is its own inverse, so the writer applies the same step.
    for (char& b : out.pool) b = static_cast<char>(static_cast<uint8_t>(b) ^ kCompiledPoolScramble);
  }
  out.variableCount = variableCount;

  // Must follow the unscrambling, since the text and slot checks read the pool.
  if (!CompiledScriptValidate(out, reason)) {
    out.Clear();
    return false;
  }
  return true;
}

std::vector<uint8_t> CompiledScriptWrite(const CompiledScript& c, bool scramble, uint32_t headerSize) {
  // The magic and the header size field are always written.
  size_t headerBytes = headerSize < kCompiledHeaderSize ? headerSize : kCompiledHeaderSize;
  if (headerBytes < kHeaderSizeAt + 4) headerBytes = kHeaderSizeAt + 4;
  // With a header size of 24 and 5 code words, the code begins at 24 and the items at 44.
  const size_t codeAt = headerBytes;
  const size_t itemAt = codeAt + 4 * c.code.size();
  const size_t poolAt = itemAt + sizeof(ScriptItem) * c.items.size();
  // At least a full header long, so that every field write below fits even when a short header and
  // empty sections need less.
  std::vector<uint8_t> full(poolAt + c.pool.size() > kCompiledHeaderSize ? poolAt + c.pool.size()
                                                                         : kCompiledHeaderSize);
  std::memcpy(full.data(), kCompiledScriptMagic, 3);
  full[kScrambleFlagAt] = scramble ? 1 : 0;
  U32Put(full, kHeaderSizeAt, headerSize);
  // The header fields go in first; sections written after the header bytes
  // in use overwrite fields past a short header, which the reader ignores.
  U32Put(full, kCodeOffsetAt, static_cast<uint32_t>(codeAt));
  U32Put(full, kCodeCountAt, static_cast<uint32_t>(c.code.size()));
  U32Put(full, kItemOffsetAt, static_cast<uint32_t>(itemAt));
  U32Put(full, kItemCountAt, static_cast<uint32_t>(c.items.size()));
  U32Put(full, kPoolOffsetAt, static_cast<uint32_t>(poolAt));
  U32Put(full, kPoolSizeAt, static_cast<uint32_t>(c.pool.size()));
  U32Put(full, kVariableCountAt, static_cast<uint32_t>(c.variableCount));
  for (size_t i = 0; i < c.code.size(); ++i) U32Put(full, codeAt + 4 * i, static_cast<uint32_t>(c.code[i]));
  for (size_t i = 0; i < c.items.size(); ++i) {
    const ScriptItem& item = c.items[i];
    const size_t at = itemAt + sizeof(ScriptItem) * i;
    U32Put(full, at, static_cast<uint32_t>(item.type));
    U32Put(full, at + 4, static_cast<uint32_t>(item.nameOffset));
    U32Put(full, at + 8, static_cast<uint32_t>(item.valueOffset));
    U32Put(full, at + 12, static_cast<uint32_t>(item.extra));
  }
  for (size_t i = 0; i < c.pool.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(c.pool[i]);
    full[poolAt + i] = scramble ? static_cast<uint8_t>(b ^ kCompiledPoolScramble) : b;
  }
  // Drops the spare room kept for the full header: an empty script with a header size of 24 ends
  // up as 24 bytes.
  full.resize(poolAt + c.pool.size() > headerBytes ? poolAt + c.pool.size() : headerBytes);
  return full;
}

}  // namespace kiru

// Compiled script files, script loading from the archives and the disk, the
// read flags, and the converter library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "command_fixture.h"
#include "script/script_file.h"
#include "script/variables.h"
#include "script_fixture.h"
#include "shell/application.h"
#include "shell/archive.h"
#include "shell/exit_status.h"
#include "support/archive_builder.h"
#include "support/temp_dir.h"

namespace kiru {
namespace {

using test::BoxesTaken;
using test::ScriptBuilder;

// A script with every kind of item: labels and braces, constants, texts,
// elements, temporaries.
CompiledScript Sample() {
  // The code array comes to 18 words: 0 is Top, 1 the temporary, 2 to 4 Random with its operand
  // count and operand, 5 the open brace, 6 to 10 StrOut, 11 the close brace, 12 to 17 Wait. The
  // refusal test below edits words by these positions, so an added or moved instruction here
  // changes what it hits.
  ScriptBuilder b;
  const int32_t label = b.Symbol("Top");
  b.Mark(label);
  b.SlotSet(label, 0);
  const int32_t v = b.Variable();
  b.Mark(v);
  b.Call(b.Command("Random"), {b.Int(10)});
  const int32_t open = b.Symbol("{");
  const int32_t close = b.Symbol("}");
  const int32_t openAt = b.Mark(open);
  b.Call(b.Command("StrOut"), {b.Str("text"), b.StringElement("String", 3), b.StringName("tempglobalstring")});
  const int32_t closeAt = b.Mark(close);
  // The open brace can only be filled in once its partner has been placed. Each brace's slot holds
  // the code index of the other: open gets 11, close gets 5.
  b.SlotSet(open, closeAt);
  b.SlotSet(close, openAt);
  b.Call(b.Command("Wait"), {b.FlagElement("Flag", 2), v, b.FlagName("Flag"), label});
  return b.c;
}

// Equality of what the file carries. Names and values are compared as pool offsets, which is
// enough because the pools must match byte for byte. The resolved itemNames are left out, since
// they are not part of the file.
bool SameScript(const CompiledScript& a, const CompiledScript& b) {
  if (a.code != b.code || a.pool != b.pool || a.variableCount != b.variableCount) return false;
  if (a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const ScriptItem& x = a.items[i];
    const ScriptItem& y = b.items[i];
    if (x.type != y.type || x.nameOffset != y.nameOffset || x.valueOffset != y.valueOffset || x.extra != y.extra) {
      return false;
    }
  }
  return true;
}

TEST(CompiledFileTest, HeaderSizesAndTheScrambleFlag) {
  struct Case {
    uint32_t headerSize;
    bool scramble;
    int32_t variables;
  };
  // The 40-byte header ends where the variable count would begin, at offset 40, so a file with it
  // reads back with no temporaries. It needs a script without any; Sample() has one.
  ScriptBuilder plain;
  plain.Call(plain.Command("Wait"), {plain.Int(5), plain.Str("x")});
  const CompiledScript noTemporaries = plain.c;
  for (const Case& c : std::vector<Case>{{48, false, 1}, {48, true, 1}, {0xFFFFFFFF, true, 1}, {40, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.headerSize) + (c.scramble ? " scrambled" : ""));
    CompiledScript in = c.headerSize == 40 ? noTemporaries : Sample();
    std::vector<uint8_t> bytes = CompiledScriptWrite(in, c.scramble, c.headerSize);
    CompiledScript out;
    std::string reason;
    ASSERT_TRUE(CompiledScriptRead(bytes, out, &reason)) << reason;
    EXPECT_EQ(out.variableCount, c.headerSize == 40 ? 0 : in.variableCount);
    // The count was checked just above. Copying it keeps a mismatch there from failing SameScript
    // as well, so a failure below points at the code, the items or the pool.
    in.variableCount = out.variableCount;
    EXPECT_TRUE(SameScript(in, out));
    // The pool is stored combined with the scramble byte.
    const size_t poolAt = bytes.size() - in.pool.size();
    // The pool is the last part of the file, so its start is counted back from the end, whatever
    // the header size. Unscrambled, the byte is stored as it is, because XOR with 0 changes
    // nothing.
    EXPECT_EQ(bytes[poolAt + 1], static_cast<uint8_t>(in.pool[1] ^ (c.scramble ? kCompiledPoolScramble : 0)));
  }
}

TEST(CompiledFileTest, CachedCommandRowsAreCleared) {
  CompiledScript in = Sample();
  for (ScriptItem& item : in.items) {
    // Any nonzero value will do as a stale cached row; it must come back as 0 after the round
    // trip.
    if (item.type == kItemCommand) item.extra = 7;
  }
  CompiledScript out;
  ASSERT_TRUE(CompiledScriptRead(CompiledScriptWrite(in, false), out));
  for (const ScriptItem& item : out.items) {
    if (item.type == kItemCommand) {
      EXPECT_EQ(item.extra, 0);
    } else if (item.type == kItemSymbol) {
      // The -1 that ScriptBuilder gives symbols has to survive, so the clearing must be limited to
      // commands.
      EXPECT_EQ(item.extra, -1);
    }
  }
}

TEST(CompiledFileTest, ResolvedNamesAreNotStoredAndAReadClearsThem) {
  CompiledScript resolved = Sample();
  ItemNamesResolve(resolved);
  ASSERT_EQ(resolved.itemNames.size(), resolved.items.size());
  const std::vector<uint8_t> bytes = CompiledScriptWrite(resolved, false);
  // A script with resolved names writes the same bytes as a fresh Sample(), so resolving leaves no
  // trace in the file.
  EXPECT_EQ(bytes, CompiledScriptWrite(Sample(), false));
  // The target starts out with names already resolved. If a read kept them, they would be matched
  // by index with the items of another script.
  CompiledScript out = resolved;
  ASSERT_TRUE(CompiledScriptRead(bytes, out));
  EXPECT_TRUE(out.itemNames.empty());
}

// Offsets of the header fields.
constexpr size_t kCodeOffset = 16, kCodeCount = 20, kItemOffset = 24, kItemCount = 28, kPoolOffset = 32, kPoolSize = 36,
                 kVariableCount = 40;

TEST(CompiledFileTest, HostileFilesAreRefused) {
  using Bytes = std::vector<uint8_t>;
  using Edit = std::function<void(CompiledScript&)>;
  struct Case {
    const char* name;
    Edit edit;                          // on the script before it is written
    std::function<void(Bytes&)> patch;  // on the file's bytes
  };
  // Gives the first item of a type, so the symbol edits hit Top and the integer edit hits the 10
  // of Random. A type missing from Sample() would silently give item 0, so a new case needs its
  // type in the sample.
  auto item = [](CompiledScript& c, int32_t type) -> ScriptItem& {
    for (ScriptItem& i : c.items) {
      if (i.type == type) return i;
    }
    return c.items[0];
  };
  // Header damage is patched into the bytes; damage to code, items or pool is made before writing,
  // so that sizes and scrambling still fit and only the intended check can fail. Word CodeCount()
  // - 5 is 13, the operand count of Wait: 9 operands from word 14 would run past the 18 words.
  // Slot value 7 for the open brace points at the operand count of StrOut, which is not the start
  // of an instruction.
  const std::vector<Case> cases = {
      {"file shorter than its header", nullptr, [](Bytes& b) { b.resize(20); }},
      {"only the magic", nullptr, [](Bytes& b) { b.resize(3); }},
      {"code beyond the file", nullptr, [](Bytes& b) { test::PutU32(b, kCodeCount, 0x7FFFFFFF); }},
      {"negative code offset", nullptr, [](Bytes& b) { test::PutU32(b, kCodeOffset, 0xFFFFFFF0); }},
      {"item offset at the end", nullptr,
       [](Bytes& b) { test::PutU32(b, kItemOffset, static_cast<uint32_t>(b.size() - 8)); }},
      {"items beyond the file", nullptr, [](Bytes& b) { test::PutU32(b, kItemCount, 0x10000000); }},
      {"pool beyond the file", nullptr, [](Bytes& b) { test::PutU32(b, kPoolSize, test::GetU32(b, kPoolSize) + 1); }},
      {"pool offset wrapping", nullptr, [](Bytes& b) { test::PutU32(b, kPoolOffset, 0x7FFFFFFF); }},
      {"negative item count", nullptr, [](Bytes& b) { test::PutU32(b, kItemCount, 0xFFFFFFFF); }},
      {"negative variable count", nullptr, [](Bytes& b) { test::PutU32(b, kVariableCount, 0xFFFFFFFF); }},
      {"more temporaries than items", nullptr, [](Bytes& b) { test::PutU32(b, kVariableCount, 1000); }},
      {"code word beyond the items", [](CompiledScript& c) { c.code[0] = c.ItemCount(); }, nullptr},
      {"negative code word", [](CompiledScript& c) { c.code.back() = -1; }, nullptr},
      {"operands beyond the code", [](CompiledScript& c) { c.code[c.CodeCount() - 5] = 9; }, nullptr},
      {"negative operand count", [](CompiledScript& c) { c.code[c.CodeCount() - 5] = -1; }, nullptr},
      {"command as the last word", [](CompiledScript& c) { c.code.push_back(c.code[2]); }, nullptr},
      {"operand beyond the items", [](CompiledScript& c) { c.code.back() = 5000; }, nullptr},
      {"unknown item type", [&](CompiledScript& c) { c.items[0].type = 13; }, nullptr},
      {"name beyond the pool", [&](CompiledScript& c) { item(c, kItemCommand).nameOffset = c.PoolSize(); }, nullptr},
      {"name without its NUL",
       [&](CompiledScript& c) {
         // The new last byte has no NUL behind it, so a name starting there would be read past the
         // end of the pool.
         c.pool.push_back('x');
         item(c, kItemSymbol).nameOffset = c.PoolSize() - 1;
       },
       nullptr},
      {"text beyond the pool", [&](CompiledScript& c) { item(c, kItemStringLiteral).valueOffset = -2; }, nullptr},
      {"value slot across the pool's end",
       [&](CompiledScript& c) { item(c, kItemIntConstant).valueOffset = c.PoolSize() - 3; }, nullptr},
      {"index slot beyond the pool", [&](CompiledScript& c) { item(c, kItemFlagElement).extra = c.PoolSize(); },
       nullptr},
      {"temporary beyond the table", [&](CompiledScript& c) { item(c, kItemVariable).valueOffset = 1; }, nullptr},
      {"label beyond the code", [&](CompiledScript& c) { c.PoolIntSet(item(c, kItemSymbol).valueOffset, 1000); },
       nullptr},
      {"brace leading inside an instruction",
       [&](CompiledScript& c) { c.PoolIntSet(c.items[c.code[5]].valueOffset, 7); }, nullptr},
  };
  // The loader looks up names from the current directory and asks the archives first, so each case
  // needs a folder of its own and no archive state from earlier tests.
  test::TempDir dir;
  test::ScopedCurrentDirectory cd(dir.path());
  ComponentArchivesReset();
  {
    // The control: the untouched sample must read, or the refusals below would prove nothing about
    // the single edits.
    CompiledScript sane;
    ASSERT_TRUE(CompiledScriptRead(CompiledScriptWrite(Sample(), true), sane));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompiledScript script = Sample();
    if (c.edit) c.edit(script);
    Bytes bytes = CompiledScriptWrite(script, true);
    if (c.patch) c.patch(bytes);
    CompiledScript out;
    EXPECT_FALSE(CompiledScriptRead(bytes, out));
    // A refused read must not leave a partly filled script behind.
    EXPECT_TRUE(out.Empty());

    // The loader refuses it with its box and leaves the script empty.
    dir.Write("bad.krs", bytes);
    Script s;
    // Drops boxes recorded earlier, so that the comparison below sees those of this load alone.
    MessageBoxRecordsTake();
    EXPECT_FALSE(ScriptFileLoad(s, "bad.krs"));
    EXPECT_TRUE(s.compiled.Empty());
    EXPECT_TRUE(s.name.empty());
    EXPECT_EQ(BoxesTaken(), std::vector<std::string>{"Script Convert Error: Script Convert Error\n\nScripte[bad.krs]"});
  }
}

class ScriptLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { ComponentArchivesReset(); }
  // Runs before the members are destroyed, so the archives are reset while the temporary folder
  // still exists.
  void TearDown() override {
    ComponentArchivesReset();
    MessageBoxAnswersSet("");
  }
  // Reads item 0 of the table, not the first code word. That is the first command only where its
  // item was made first, as in the short texts loaded here; in Sample() item 0 is the symbol Top.
  std::string FirstCommand(const Script& s) {
    const ScriptItem* item = s.compiled.ItemAt(0);
    return item ? s.compiled.ItemName(*item) : "";
  }

  test::FreshEngine fresh;
  test::TempDir dir;
  // Must stay below dir: it needs the folder's path when it is built, and as the later member it
  // is destroyed first.
  test::ScopedCurrentDirectory cd{dir.path()};
};

TEST_F(ScriptLoadTest, CompiledAndTextFilesLoadFromTheDisk) {
  dir.Write("compiled.krs", CompiledScriptWrite(Sample(), true));
  dir.Write("text.krs", std::string("// a comment\nSoundPlay(1)\n"));
  Script a;
  ASSERT_TRUE(ScriptFileLoad(a, "compiled.krs"));
  EXPECT_EQ(a.name, "compiled.krs");
  // Sample() has one temporary, and the load sizes the variable table from the count in the file.
  EXPECT_EQ(a.variables.size(), 1u);
  EXPECT_NE(a.readFlags, nullptr);
  Script b;
  ASSERT_TRUE(ScriptFileLoad(b, "TEXT.KRS"));  // letter case of the disk name ignored
  EXPECT_EQ(FirstCommand(b), "SoundPlay");
  // The script keeps the name it was asked for, not the spelling on the disk.
  EXPECT_EQ(b.name, "TEXT.KRS");
  EXPECT_TRUE(BoxesTaken().empty());
}

// A script loaded over another, with as many items but other names at
// the same places, runs by its own names.
TEST_F(ScriptLoadTest, ALoadResolvesTheNamesOfTheScriptItLoads) {
  dir.Write("flag.krs", std::string("Flag[1] = 2\n"));
  const CompiledScript strings = test::CompileText("String[1] = \"x\"\n");
  dir.Write("string.krs", CompiledScriptWrite(strings, false));
  ScriptEngine& engine = fresh.engine;
  Script* s = ScriptPush(engine);
  ASSERT_TRUE(ScriptFileLoad(*s, "flag.krs"));
  // The test depends on this: with different item counts, stale names could be noticed by size
  // alone, and the case of equal counts would go untested.
  ASSERT_EQ(s->compiled.items.size(), strings.items.size());
  EXPECT_EQ(s->compiled.itemNames.size(), s->compiled.items.size());
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(engine.Flag[1], 2);

  ASSERT_TRUE(ScriptFileLoad(*s, "string.krs"));
  // The first step moved pc on; setting it here makes the next step run the new script's first
  // instruction whatever the load does with pc.
  s->pc = 0;
  EXPECT_TRUE(ScriptStepRun(engine));
  EXPECT_EQ(engine.String[1], "x");
  // Still the value from the first script, so the second step did not write to Flag.
  EXPECT_EQ(engine.Flag[1], 2);
  EXPECT_TRUE(BoxesTaken().empty());
}

TEST_F(ScriptLoadTest, TheArchiveWinsOverTheDisk) {
  // Both copies of start.krs are valid but begin with different commands, so the first command
  // tells which source was used.
  ASSERT_TRUE(test::ArchiveWrite(dir.Path("_s01.dat"), {{"start.krs", test::Bytes("SoundPlay(1)")}}));
  dir.Write("start.krs", std::string("Wait(1)"));
  Script s;
  ASSERT_TRUE(ScriptFileLoad(s, "start.krs"));
  EXPECT_EQ(FirstCommand(s), "SoundPlay");
}

TEST_F(ScriptLoadTest, AMissingFileAsksAbortRetryIgnore) {
  // Retry tries again, Ignore gives up; Abort gives up too and ends the game
  // in order, with the status of an abort.
  struct Case {
    const char* answers;
    size_t boxes;
    bool quit;
  };
  // Answers are used up in order. With retry,ignore the first box leads to a second attempt, whose
  // box is ignored: two boxes. With abort,retry the unused retry shows that nothing is asked after
  // an abort.
  const Case cases[] = {{"retry,ignore", 2, false}, {"abort,retry", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // The exit status, the failure mark and the quit request outlive a single load, so each case
    // starts by clearing them.
    ExitStatusReset();
    ScriptLoadFailedReset();
    ApplicationGet().QuitRequested = false;
    MessageBoxAnswersSet(c.answers);
    Script s;
    EXPECT_FALSE(ScriptFileLoad(s, "nothere.krs"));
    const std::string box =
        "File Access Error: filename:nothere.krs\nerrorcode:2\n\nerrorcomment:No such file or directory";
    EXPECT_EQ(BoxesTaken(), std::vector<std::string>(c.boxes, box));
    EXPECT_TRUE(s.compiled.Empty());
    EXPECT_TRUE(ScriptLoadFailed());
    EXPECT_EQ(ApplicationGet().QuitRequested.load(), c.quit);
    EXPECT_EQ(ExitStatusGet(), c.quit ? kExitAborted : kExitNormal);
  }
  ApplicationGet().QuitRequested = false;
  ExitStatusReset();
  ScriptLoadFailedReset();
}

TEST_F(ScriptLoadTest, NamesThatLeaveTheGameFolderAreNotFound) {
  dir.Write("sub/in.krs", std::string("Wait(1)"));
  // A sibling of the game folder: /tmp/a would give /tmp/a-outside.krs. The file really exists, so
  // a refusal comes from the path and not from a missing file.
  const std::string outside = dir.path() + "-outside.krs";
  const std::string besideName = outside.substr(outside.rfind('/') + 1);
  dir.Write("../" + besideName, std::string("Wait(2)"));
  struct Case {
    std::string name;
    bool found;
  };
  // Backslashes count as separators, and a .. is accepted as long as the path stays inside the
  // folder. Refused are climbing out directly or through sub, absolute paths with either slash,
  // and a drive prefix.
  const Case cases[] = {
      {"sub\\in.krs", true},
      {"sub\\..\\sub\\in.krs", true},
      {"../" + besideName, false},
      {"sub/../../" + besideName, false},
      {outside, false},
      {"\\" + outside.substr(1), false},
      {"c:" + besideName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script s;
    EXPECT_EQ(ScriptFileLoad(s, c.name), c.found);
    const std::vector<std::string> boxes = BoxesTaken();
    if (c.found) {
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{"File Access Error: filename:" + c.name +
                                                "\nerrorcode:2\n\nerrorcomment:No such file or directory"});
    }
  }
  // This file lies beside the temporary folder, not in it, so it is removed by hand.
  std::remove(outside.c_str());
  ScriptLoadFailedReset();
}

TEST_F(ScriptLoadTest, ATextThatFailsTheChecksIsReported) {
  dir.Write("broken.krs", std::string("SoundPlay((1)\n"));
  Script s;
  EXPECT_FALSE(ScriptFileLoad(s, "broken.krs"));
  const std::vector<std::string> boxes = BoxesTaken();
  // Guards front() and back(), and makes sure that the compiler's message and the loader's are
  // separate boxes.
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes.front().rfind("Kiru Compiler Error: ", 0), 0u);
  EXPECT_EQ(boxes.back(), "Script Convert Error: Script Convert Error\n\nScripte[broken.krs]");
  EXPECT_TRUE(s.name.empty());
  EXPECT_EQ(s.readFlags, nullptr);
}

TEST_F(ScriptLoadTest, ATextBeginningWithTheMagicIsTakenAsCompiled) {
  dir.Write("krs.krs", std::string("KRSWait(1)"));
  Script s;
  EXPECT_FALSE(ScriptFileLoad(s, "krs.krs"));
  // A single box, with no compiler error before it: once the magic matches, the loader does not
  // fall back to compiling the file as text.
  EXPECT_EQ(BoxesTaken(), std::vector<std::string>{"Script Convert Error: Script Convert Error\n\nScripte[krs.krs]"});
}

TEST_F(ScriptLoadTest, TextAndCompiledFilesOfOneNameShareTheirReadFlags) {
  dir.Write("shared.krs", std::string("Wait(1) SoundPlay(2)"));
  Script text;
  ASSERT_TRUE(ScriptFileLoad(text, "shared.krs"));
  // Replaces the text by its compiled form under the same name. Since text is still alive, equal
  // read flags below mean one shared object, not a reused address.
  dir.Write("shared.krs", CompiledScriptWrite(text.compiled, false));
  Script compiled;
  ASSERT_TRUE(ScriptFileLoad(compiled, "shared.krs"));
  EXPECT_EQ(compiled.readFlags, text.readFlags);
  Script other;
  // The same bytes under another name get flags of their own: the name decides the sharing, not
  // the content.
  dir.Write("other.krs", CompiledScriptWrite(text.compiled, false));
  ASSERT_TRUE(ScriptFileLoad(other, "other.krs"));
  EXPECT_NE(other.readFlags, text.readFlags);
}

// The converter library is built from C source when a C compiler is at hand.
TEST_F(ScriptLoadTest, TheConverterRewritesTextsBeforeTheyAreCompiled) {
  // The three ways the converter can answer: a new text with return 1, return 1 without setting a
  // buffer, and 0 for no change. SoundPlay(5) is copied as exactly 12 bytes without a NUL, so the
  // reader has to go by size.
  const std::string source = R"src(#include <stdlib.h>
#include <string.h>
struct Out { int size; char* buffer; };
unsigned char ScriptPreConvert(const char* name, const char* text, int size, int a, int b, struct Out* out) {
  (void)text; (void)size; (void)a; (void)b;
  if (strcmp(name, "converted.krs") == 0) {
    out->buffer = malloc(16);
    memcpy(out->buffer, "SoundPlay(5)", 12);
    out->size = 12;
    return 1;
  }
  if (strcmp(name, "null.krs") == 0) { out->size = 10; return 1; }
  return 0;
}
)src";
  dir.Write("conv.c", source);
  const std::string command =
      "cc -shared -fPIC -o '" + dir.Path("Text2krs.so") + "' '" + dir.Path("conv.c") + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no C compiler to build the converter";
  // Native code of the game folder: not loaded until the player allows it.
  EXPECT_FALSE(ScriptConverterLoad());
  ScriptConverterAllow(true);
  ASSERT_TRUE(ScriptConverterLoad());
  // This text would not compile as it stands, so a successful load shows that the converter's text
  // took its place.
  dir.Write("converted.krs", std::string("Wait((("));
  dir.Write("plain.krs", std::string("Wait(1)"));
  dir.Write("null.krs", std::string("Wait(2)"));
  Script a, b, c;
  EXPECT_TRUE(ScriptFileLoad(a, "converted.krs"));
  EXPECT_TRUE(ScriptFileLoad(b, "plain.krs"));
  EXPECT_TRUE(ScriptFileLoad(c, "null.krs"));  // answered 1 without a text: the file's own text
  // The library and the permission are given back before the results are checked. The loads above
  // use EXPECT, not ASSERT, so a failing one cannot skip this.
  ScriptConverterUnload();
  ScriptConverterAllow(false);
  EXPECT_EQ(FirstCommand(a), "SoundPlay");
  EXPECT_EQ(FirstCommand(b), "Wait");
  EXPECT_EQ(FirstCommand(c), "Wait");
  EXPECT_TRUE(BoxesTaken().empty());
}

TEST_F(ScriptLoadTest, WithoutTheLibraryNothingIsConverted) {
  // Permission is granted first, so the two refusals below come from the library itself: first
  // absent, then a file that is no shared object.
  ScriptConverterAllow(true);
  EXPECT_FALSE(ScriptConverterLoad());
  dir.Write("Text2krs.so", std::string("not a library"));
  EXPECT_FALSE(ScriptConverterLoad());
  ScriptConverterAllow(false);
  dir.Write("plain.krs", std::string("Wait(1)"));
  Script s;
  // A converter that cannot be loaded does not stop scripts from loading; the text is compiled as
  // it is.
  EXPECT_TRUE(ScriptFileLoad(s, "plain.krs"));
  EXPECT_EQ(FirstCommand(s), "Wait");
}

}  // namespace
}  // namespace kiru

// Save files and the engine-state block: the exact layout of an empty
// engine's save, what a save keeps and gives back (variables, timers,
// sounds, the scene, the script stack, the settings), the rollback save,
// the small file operations, and a player who never loses a save: failed
// writes leave the old slot as it was, damaged files are refused before
// anything changes.
#include "script/save_data.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/frame_thread.h"
#include "graphics/layer.h"
#include "graphics/sprite.h"
#include "platform/byte_order.h"
#include "platform/hostfile.h"
#include "platform/messagebox.h"
#include "script/cmd_wait.h"
#include "script/compiled_file.h"
#include "script/engine_state.h"
#include "script/history.h"
#include "script/script_file.h"
#include "script_fixture.h"
#include "sound/sound.h"
#include "support/fresh_engine.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace kiru {
namespace {

using test::ScriptBuilder;

// The tests save an engine, spoil the state that was saved, load the file and compare, or patch
// bytes of a built file and look at what the load makes of them. A save file starts with a 72-byte
// header that holds an offset and a length for each part from byte 16 on, and the engine block at
// the offset in byte 32 has a header of its own whose offsets also count from the start of the
// file. The helpers read and patch these fields as little-endian numbers, so a test can damage one
// part and leave the rest alone. The fixture gives each test a fresh engine and its own temporary
// current folder. It also resets the state that lives outside the engine, which would otherwise
// reach the next test.
uint32_t U32(const std::vector<uint8_t>& f, size_t at) { return LeU32At(f.data() + at); }
int32_t I32(const std::vector<uint8_t>& f, size_t at) { return LeI32At(f.data() + at); }
// The characters alone, without a closing NUL.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A window door that has a title.
class TitledWindow : public WindowDoor {
 public:
  std::string TitleGet() override { return title; }
  void TitleSet(const std::string& t) override { title = t; }
  std::string title;
};

class SaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SoundDeviceModeSet(kSoundDeviceNone);
    engine.SoundManager.TimerRegistered = 1;  // no fade timer: nothing fades by itself
  }
  // The particle settings, TteTime, the effect layer table and the write fault are not part of the
  // fixture, so they are put back by hand. The layer list pointer is dropped because list is
  // destroyed before the engine that points at it.
  void TearDown() override {
    SoundManagerDeleteAll(engine.SoundManager);
    engine.Stack.Clear();
    engine.LayerList = nullptr;
    HostWriteFaultSet(nullptr);
    EffectLayerTableClear();
    ParticleState = ParticleSettings{};
    TteTime = 0;
  }

  // Builds the bytes in memory and writes no file. The slot still matters, because slot 0 never
  // gets a rollback save embedded.
  std::vector<uint8_t> Build(int32_t slot = 1, const char* comment = nullptr) {
    return SaveDataBuild(SaveDataFileName(slot), engine, comment);
  }
  // The offset of the engine-state block of a save file.
  static size_t EngineAt(const std::vector<uint8_t>& f) { return U32(f, 32); }
  static bool Parses(const std::vector<uint8_t>& f) {
    SaveDataContents contents;
    return SaveDataParse(f, contents);
  }

  // The order of these members matters, as they are destroyed from the last to the first: the
  // current folder is left before the temporary folder is removed, the window door is put back
  // before the window goes, and the engine outlives them all.
  test::FreshEngine fresh;
  ScriptEngine& engine = fresh.engine;
  Application& app = fresh.app;
  test::TempDir dir{"kiru-save"};
  test::ScopedCurrentDirectory cd{dir.path()};
  TitledWindow window;
  ScopedDoor<WindowDoor> windowDoor{WindowDoorSlot(), &window};
  LayerList list;
};

TEST_F(SaveDataTest, AnEmptyEnginesSaveHasTheLayoutOfTheFormat) {
  // A clock that stands still at 1000 makes the stored timer values exact.
  test::TestClock clock(test::TestClock::kByHand, 1000);
  const std::vector<uint8_t> f = Build();
  const uint8_t magic[8] = {'K', 'i', 'r', 'u', ' ', ' ', 0, 0};
  ASSERT_GE(f.size(), 72u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), std::vector<uint8_t>(magic, magic + 8));
  EXPECT_EQ(U32(f, 8), 72u);
  EXPECT_EQ(U32(f, 12), 0u);
  std::vector<uint32_t> pairs;
  // Seven pairs of offset and length fill the bytes from 16 to 71. A part that is not there has
  // length 0, but its offset need not be 0, as the history's shows.
  for (size_t at = 16; at < 72; at += 4) pairs.push_back(U32(f, at));
  // comment, index text, engine, history, thumbnail, rollback, title
  const uint32_t engineAt = 72 + 1 + 1 + 14454;
  EXPECT_EQ(pairs,
            (std::vector<uint32_t>{72, 1, 0, 0, engineAt, 786778, engineAt + 786778, 0, 74, 14454, 0, 0, 73, 1}));
  // The engine block is 344 bytes of header, 65536 Flags of 4 bytes, 65536 String entries of 8
  // bytes and two NULs for the cursor names: 344 + 262144 + 524288 + 2 = 786778.
  EXPECT_EQ(f.size(), engineAt + 786778u);
  EXPECT_EQ(f[74], 'B');
  EXPECT_EQ(f[75], 'M');
  EXPECT_EQ(I32(f, 74 + 18), 80);  // width and height of the picture
  EXPECT_EQ(I32(f, 74 + 22), 60);
  EXPECT_EQ(LeU16At(f.data() + 74 + 28), 24);

  const size_t e = engineAt;
  EXPECT_EQ(U32(f, e), 344u);
  EXPECT_EQ(U32(f, e + 20), e + 344);  // the Flag array
  EXPECT_EQ(U32(f, e + 24), 262144u);
  EXPECT_EQ(U32(f, e + 272), e + 344 + 262144);  // the String table
  EXPECT_EQ(U32(f, e + 276), 524288u);
  // Among these fields are the counts of sounds and layers, at 32 and 40, the offset of the
  // scripts at 44 and the page voice names at 292 and 296. An empty engine has none of them.
  for (size_t at : {28, 32, 36, 40, 44, 48, 76, 80, 292, 296}) EXPECT_EQ(U32(f, e + at), 0u) << at;
  EXPECT_EQ(U32(f, e + 316), f.size() - 2);  // the two cursor names: their NULs alone
  EXPECT_EQ(U32(f, e + 320), 1u);
  EXPECT_EQ(U32(f, e + 324), f.size() - 1);
  EXPECT_EQ(U32(f, e + 328), 1u);
  EXPECT_EQ(I32(f, e + 68), 2);  // the choice transition
  EXPECT_EQ(I32(f, e + 72), -1);
  EXPECT_EQ(U32(f, e + 192), 0x7Fu);
  EXPECT_EQ(U32(f, e + 196), 0u);
  EXPECT_EQ(U32(f, e + 340), 0x7FFu);
  EXPECT_EQ(I32(f, e + 200), -1000);  // a timer never started: minus the time of saving
  EXPECT_TRUE(Parses(f));
}

TEST_F(SaveDataTest, AStringIsItsTextTwoZerosAndLengthPlusTwo) {
  engine.String[5] = "abc";
  const std::vector<uint8_t> f = Build();
  const size_t table = U32(f, EngineAt(f) + 272);
  // An entry of the table is an offset and a length, 8 bytes together, so String[5] has its entry
  // 40 bytes in.
  const uint32_t at = U32(f, table + 8 * 5);
  EXPECT_EQ(U32(f, table + 8 * 5 + 4), 5u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 5), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0}));
  // The text lies where the table begins in an empty save, straight after the Flags. The table's
  // place therefore has to be read from the header once a String is set.
  EXPECT_EQ(at, EngineAt(f) + 344 + 262144);
  // An empty String takes no bytes of its own: both its offset and its length are 0.
  EXPECT_EQ(U32(f, table), 0u);
  EXPECT_EQ(U32(f, table + 4), 0u);
}

TEST_F(SaveDataTest, TheCommentAndTheTitleAreCutOnACharacterBoundary) {
  // The two-byte character takes bytes 254 and 255. A plain cut at 255 bytes would keep its first
  // half alone, so both texts have to end after 254.
  window.title = std::string(254, 't') + "\x82\xa0" + "more";
  const std::string comment = std::string(254, 'c') + "\x82\xa0" + std::string(40, 'd');
  ASSERT_TRUE(SaveDataWriteSlot(2, engine, comment));
  std::string c1;
  std::string c2;
  ASSERT_TRUE(SaveDataCommentsRead(2, c1, c2));
  EXPECT_EQ(c1, std::string(254, 'c'));
  EXPECT_EQ(c2, std::string(254, 't')) << "comment 2 is the title without an index text";
  engine.IndexText = "chapter 2";
  ASSERT_TRUE(SaveDataWriteSlot(2, engine, ""));
  ASSERT_TRUE(SaveDataCommentsRead(2, c1, c2));
  EXPECT_EQ(c1, "");
  EXPECT_EQ(c2, "chapter 2");
  const std::vector<uint8_t> f = dir.Read("savedata.002");
  EXPECT_EQ(U32(f, 20), 1u) << "an empty comment is its NUL alone";
}

TEST_F(SaveDataTest, VariablesAndTimersComeBackAcrossTheClocksWrap) {
  // Close enough to the end of the 32-bit range that the 0x3000 ticks added below carry the clock
  // past it, to 0x2000.
  test::TestClock clock(test::TestClock::kByHand, 0xFFFFF000u);
  for (int32_t i : {0, 1, 65535}) engine.Flag[i] = i * 3 - 7;
  engine.String[0] = "first";
  engine.String[65535] = "\x82\xa0\x82\xa2 last";
  engine.IndexText = "index";
  app.ScriptTimerTable[0] = clock.Now() - 5000;  // started 5 s before the save
  app.ScriptTimerTable[1] = 0;                   // never started
  const uint32_t saved = clock.Now();
  TteTime = 1234;
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, "x"));

  // Filled with a value that was not saved, so that Flag[2] shows the load writes zeros back too,
  // not just the Flags that were set.
  engine.Flag.fill(99);
  engine.String[0] = "changed";
  engine.String[7] = "new";
  engine.IndexText.clear();
  TteTime = 0;
  clock.Advance(0x3000);  // the clock wraps between the save and the load
  const uint32_t loaded = clock.Now();
  ASSERT_LT(loaded, saved);
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  EXPECT_EQ(engine.Flag[0], -7);
  EXPECT_EQ(engine.Flag[1], -4);
  EXPECT_EQ(engine.Flag[65535], 65535 * 3 - 7);
  EXPECT_EQ(engine.Flag[2], 0);
  EXPECT_EQ(engine.String[0], "first");
  EXPECT_EQ(engine.String[7], "");
  EXPECT_EQ(engine.String[65535], "\x82\xa0\x82\xa2 last");
  EXPECT_EQ(engine.IndexText, "index");
  // A timer is stored as its start minus the time of saving, here -5000, and the time of loading
  // is added back: 0x2000 - 5000 = 3192, again 5000 ticks ago. The subtraction is unsigned, so the
  // wrap between the two does no harm.
  EXPECT_EQ(loaded - app.ScriptTimerTable[0], 5000u);
  // A timer at 0 is moved in the same way and so does not come back as 0: it holds the 0x3000
  // ticks that passed between the save and the load.
  EXPECT_EQ(app.ScriptTimerTable[1], loaded - saved);
  EXPECT_EQ(TteTime.load(), 1234u);
}

// A looping sound comes back playing, while one that plays once comes back stopped. A fade is
// stored as if it had ended: sound 4 was at 600 on its way to 0 with a stop after it, so it
// returns stopped at volume 0.
TEST_F(SaveDataTest, SoundsComeBackAsTheyPlayed) {
  app.SoundSilentList = {3};
  struct Made {
    int32_t number;
    const char* name;
    uint8_t playing, loop, streaming;
    int32_t volume;
    std::function<void(SoundObject&)> more;
  };
  const Made made[] = {
      {1, "loop.wav", 1, 1, 0, 700, nullptr},
      {2, "once.wav", 1, 0, 0, 1000, nullptr},
      {3, "silent.wav", 1, 1, 0, 1000, nullptr},
      {4, "fading.wav", 1, 1, 0, 600,
       [](SoundObject& s) {
         s.FadeRate = -0.5;
         s.FadeTarget = 0;
         s.StopAfterFade = 1;
       }},
      {5, "going.wav", 1, 1, 0, 1000,
       [](SoundObject& s) {
         s.FadeRate = -1;
         s.DeleteAfterFade = 1;
       }},
      {6, "a.ogg\tb.ogg", 1, 1, 1, 900, [](SoundObject& s) { s.LoopStartIndex = 1; }},
      {7, "finished.wav", 1, 0, 0, 1000, [](SoundObject& s) { s.DeleteWhenFinished = 1; }},
  };
  for (const Made& m : made) {
    std::shared_ptr<SoundObject> s = SoundManagerCreate(engine.SoundManager, m.number);
    s->Name = m.name;
    s->Playing = m.playing;
    s->Loop = m.loop;
    s->Streaming = m.streaming;
    s->Volume = m.volume;
    if (m.more) m.more(*s);
  }
  const std::vector<uint8_t> f = Build();
  // Seven sounds are made. Number 5, deleted after its fade, and number 7, deleted when it
  // finishes, are left out.
  EXPECT_EQ(U32(f, EngineAt(f) + 32), 5u) << "sounds to be deleted are not stored";
  // Made after the file was built, so the load has to remove it.
  SoundManagerCreate(engine.SoundManager, 9)->Name = "now.wav";
  ASSERT_TRUE(dir.Write("savedata.001", f).size() > 0);
  ASSERT_TRUE(SaveDataReadSlot(1, engine));

  struct Want {
    int32_t number;
    std::string name;
    uint8_t playing, loop, streaming;
    int32_t volume, loopStart;
  };
  const Want want[] = {
      {1, "loop.wav", 1, 1, 0, 700, 0}, {2, "once.wav", 0, 0, 0, 1000, 0},    {3, "silent.wav", 1, 1, 0, 1000, 0},
      {4, "fading.wav", 0, 1, 0, 0, 0}, {6, "a.ogg\tb.ogg", 1, 1, 1, 900, 1},
  };
  ASSERT_EQ(engine.SoundManager.Sounds.size(), std::size(want)) << "the sounds of before the load are gone";
  // Compared by position, so the order of the sounds has to come back as well as their values.
  for (size_t i = 0; i < std::size(want); ++i) {
    const SoundObject& s = *engine.SoundManager.Sounds[i];
    SCOPED_TRACE(want[i].number);
    EXPECT_EQ(s.SoundNumber, want[i].number);
    EXPECT_EQ(s.Name, want[i].name);
    EXPECT_EQ(s.Playing, want[i].playing);
    EXPECT_EQ(s.Loop, want[i].loop);
    EXPECT_EQ(s.Streaming, want[i].streaming);
    EXPECT_EQ(s.Volume, want[i].volume);
    EXPECT_EQ(s.LoopStartIndex, want[i].loopStart);
    EXPECT_EQ(s.FadeRate, 0);
  }
}

TEST_F(SaveDataTest, TheSceneComesBackAndListedLayersKeepTheirState) {
  engine.LayerList = &list;
  GraphicLayer* text = LayerCreate(list, 10);
  text->CursorX = 33;
  GraphicLayer* faded = LayerCreate(list, 20);
  faded->Transmittance = 300;
  auto glyph = std::make_unique<Sprite>();
  glyph->Kind = kSpriteLineBreak;
  glyph->X = 8;
  LayerSpriteAdd(*text, std::move(glyph));
  TextWindowSelect(engine, 10);
  // The two lists work differently. Layer 20 is saved and restored except for its transmittance,
  // which stays at the 700 it has when the load runs, while layer 50 is left out of the load
  // altogether.
  app.SaveDataWithoutGraphicTransmittance = {20};
  app.SaveDataWithoutGraphicLayer = {50};
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, ""));

  faded->Transmittance = 700;
  faded->DrawTransmittance = 178;
  text->CursorX = 0;
  LayerSpritesDeleteAll(*text);
  LayerCreate(list, 50)->X = 5;  // listed: neither restored nor deleted
  LayerCreate(list, 60);         // not in the save: goes
  // Points the text window at a layer that survives the load, so that only the load itself can
  // bring the selection back to 10.
  TextWindowSelect(engine, 50);
  ASSERT_TRUE(SaveDataReadSlot(1, engine));

  std::vector<int32_t> numbers;
  for (const GraphicLayer* l = list.Head; l; l = l->Next) numbers.push_back(l->Number);
  EXPECT_EQ(numbers, (std::vector<int32_t>{10, 20, 50}));
  EXPECT_EQ(LayerFind(list, 10), text) << "a layer that is there is restored in place";
  EXPECT_EQ(text->CursorX, 33);
  ASSERT_EQ(text->SpriteCount, 1);
  EXPECT_EQ(text->Sprites[0]->X, 8);
  EXPECT_EQ(faded->Transmittance, 700);
  EXPECT_EQ(faded->DrawTransmittance, 178);
  EXPECT_EQ(LayerFind(list, 50)->X, 5);
  EXPECT_EQ(engine.TextWindowNumber, 10);
  EXPECT_EQ(engine.TextWindowLayer, text);
}

// Two scripts stacked, with positions, variables and choice ids of their own.
ScriptBuilder TwoInstructions() {
  ScriptBuilder b;
  const int32_t wait = b.Command("Wait");  // item 0
  const int32_t five = b.Int(5);
  const int32_t first = b.Variable();
  const int32_t second = b.Variable();
  b.Call(wait, {five, first});
  b.Call(wait, {second});
  return b;
}

TEST_F(SaveDataTest, TheScriptStackComesBackWithItsOwnCode) {
  const ScriptBuilder b = TwoInstructions();
  Script* bottom = test::PushCompiled(engine, b.c, "bottom.krs");
  bottom->pc = 4;
  bottom->nextPc = 7;
  bottom->variables[0] = ScriptValue::Int(-42);
  bottom->variables[1] = ScriptValue::Text("\x82\xa0text");
  bottom->choiceId = 12;
  bottom->choiceIdSet = 1;
  bottom->skipMode = 2;
  // The cached row is an index into the running engine's command table, so the load must not take
  // it over from the file.
  bottom->compiled.items[0].extra = 9;  // a cached command row
  Script* top = test::PushCompiled(engine, b.c, "top.krs");
  top->pc = 0;
  top->pendingFlag = 1;
  top->pendingTarget = 2;
  top->subMenuEnable = 1;
  top->subMenuScript = 1;
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, ""));

  engine.Stack.Clear();
  // A script that was not saved, with the old stack already gone: the load has to replace what is
  // there, not add to it. A depth of 2 afterwards proves it.
  test::PushCompiled(engine, CompiledScript{}, "other.krs");
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  ASSERT_EQ(engine.Stack.Depth(), 2);
  const Script& a = *engine.Stack.Bottom();
  const Script& c = *engine.Stack.Top();
  EXPECT_EQ(a.name, "bottom.krs");
  EXPECT_EQ(a.compiled.code, b.c.code);
  EXPECT_EQ(a.compiled.pool, b.c.pool);
  ASSERT_EQ(a.compiled.items.size(), b.c.items.size());
  EXPECT_EQ(a.compiled.items[0].extra, 0) << "command rows are looked up again";
  EXPECT_EQ(a.compiled.items[1].valueOffset, b.c.items[1].valueOffset);
  EXPECT_EQ(a.pc, 4);
  EXPECT_EQ(a.nextPc, 7);
  ASSERT_EQ(a.variables.size(), 2u);
  EXPECT_EQ(a.variables[0].type, kValueInt);
  EXPECT_EQ(a.variables[0].value, -42);
  EXPECT_EQ(a.variables[1].type, kValueText);
  EXPECT_EQ(a.variables[1].text, "\x82\xa0text");
  // A variable that was never set comes back without a type, not as the integer 0.
  EXPECT_EQ(c.variables[0].type, kValueNone);
  EXPECT_EQ(a.choiceId, 12);
  EXPECT_EQ(a.choiceIdSet, 1);
  EXPECT_EQ(a.skipMode, 2);
  EXPECT_NE(a.readFlags, nullptr);
  EXPECT_EQ(c.name, "top.krs");
  EXPECT_EQ(c.pendingFlag, 1);
  EXPECT_EQ(c.pendingTarget, 2);
  EXPECT_EQ(c.subMenuEnable, 1);
  EXPECT_EQ(c.subMenuScript, 0) << "a restored script is an ordinary one";
}

TEST_F(SaveDataTest, ScriptsStoredByNameAreLoadedAgainAtAnInstruction) {
  app.SaveDataWithoutScriptData = true;
  dir.Write("a.krs", "Wait(1)\nWait(2)\nWait(3)\n");
  ASSERT_TRUE(ScriptStart(engine, "a.krs"));
  Script* s = engine.Stack.Top();
  ASSERT_GT(s->CodeCount(), 0);
  const int32_t second = s->compiled.InstructionLength(0);
  // Wait(1) compiles to three words, so the second instruction starts at 3, this sets 4, and the
  // third starts at 6. The counter cannot stay inside an instruction when the script is loaded
  // again from its file, so it has to move on to 6.
  s->pc = second + 1;  // an operand word of the second instruction
  const int32_t third = second + s->compiled.InstructionLength(second);
  const std::vector<uint8_t> f = Build();
  const size_t script = U32(f, EngineAt(f) + 44);
  // These six words describe the script's own code. They are 0 because only its name is stored.
  for (size_t at = 16; at < 40; at += 4) EXPECT_EQ(U32(f, script + at), 0u) << at;
  dir.Write("savedata.001", f);
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  ASSERT_EQ(engine.Stack.Depth(), 1);
  EXPECT_EQ(engine.Stack.Top()->name, "a.krs");
  EXPECT_EQ(engine.Stack.Top()->pc, third);
  EXPECT_NE(engine.Stack.Top()->readFlags, nullptr);

  // A stored script whose own code is there is loaded from its file all the
  // same when the setting is on at the load.
  app.SaveDataWithoutScriptData = false;
  const std::vector<uint8_t> own = Build();
  dir.Write("savedata.001", own);
  dir.Write("a.krs", "Wait(9)\n");
  app.SaveDataWithoutScriptData = true;
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  // The old file had three instructions of three words each. A length of 3 shows that the code
  // came from the changed file and not from the save, which still holds the old code.
  EXPECT_EQ(engine.Stack.Top()->CodeCount(), 3) << "the file as it is now";
}

// A counter inside an instruction moves up to the next start, as 1 and 3 go to 4. The starts can
// be found only by stepping from 0 by the length of each instruction, because an operand or count
// word can look just like a command.
TEST(ScriptPcSnapTest, AProgramCounterGoesToTheNextInstruction) {
  ScriptBuilder b;
  b.Call(b.Command("Wait"), {b.Int(1), b.Int(2)});  // 0 .. 3
  b.Mark(b.Symbol("label"));                        // 4
  b.Call(b.Command("Wait"));                        // 5, 6: its count word names item 0, a command
  const struct {
    int32_t stored, snapped;
  } cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 5}, {6, 5}, {7, 5}, {100, 5}, {-3, 0}};
  // 6 holds a word that names a command item, but no instruction starts
  // there; past the last start comes the last one.
  for (const auto& c : cases) EXPECT_EQ(ScriptPcSnap(b.c, c.stored), c.snapped) << c.stored;
  // Without code there is no start to go to, so the counter is returned as it was.
  EXPECT_EQ(ScriptPcSnap(CompiledScript{}, 3), 3);
}

TEST_F(SaveDataTest, TheSettingsComeBack) {
  EffectLayerTableClear();
  app.SaveEnable = true;
  app.LoadEnable = true;
  engine.ChoiceTransitionType = 7;
  engine.ChoiceTransitionTime = 250;
  ParticleState.Kind = kParticlePetals;
  ParticleState.Area = {1, 2, 640, 480};
  ParticleState.IntervalSet(33);
  ParticleState.Countdown = 12;
  EffectLayerTable[3] = 77;
  app.SelectModeSettings = {1, 2, 3, 4, 5, 6, 7};
  app.SelectPositionSettings = {8, 9, 10, 11, 12};
  engine.SelectButtonFlagWord = 0x13;
  engine.MouseSelectButtonFlagWord = 0x14;
  engine.KeyWaitButtonFlagWord = 0x15;
  engine.PageVoiceNames = "v1.ogg\tv2.ogg";
  engine.KeyWaitIconEnabled = 1;
  engine.KeyWaitIconPattern = 4;
  app.CursorFileNames[kCursorCurrentNormal] = "normal.cur";
  app.CursorFileNames[kCursorCurrentSelect] = "select.cur";
  app.EngineStateExtraBytes = {1, 1};
  const std::vector<uint8_t> f = Build();
  dir.Write("savedata.001", f);

  // The settings get other values before the load, so that the checks below cannot pass on what
  // was left from the save.
  app.SaveEnable = false;
  app.LoadEnable = false;
  ParticleState = ParticleSettings{};
  EffectLayerTableClear();
  app.SelectModeSettings.fill(0);
  app.SelectPositionSettings.fill(0);
  engine.SelectButtonFlagWord = engine.MouseSelectButtonFlagWord = engine.KeyWaitButtonFlagWord = 0;
  engine.PageVoiceNames.clear();
  engine.KeyWaitIconPattern = 1;
  app.CursorFileNames[kCursorCurrentNormal].clear();
  app.CursorFileNames[kCursorCurrentSelect].clear();
  app.EngineStateExtraBytes = {0, 0};
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  EXPECT_TRUE(app.SaveEnable);
  EXPECT_TRUE(app.LoadEnable);
  EXPECT_EQ(engine.ChoiceTransitionType, 7);
  EXPECT_EQ(engine.ChoiceTransitionTime, 250);
  EXPECT_EQ(ParticleState.Kind, kParticlePetals);
  EXPECT_EQ(ParticleState.Area, (ScreenRect{1, 2, 640, 480}));
  EXPECT_EQ(ParticleState.Interval(), 33);
  EXPECT_EQ(ParticleState.Countdown, 12);
  EXPECT_EQ(EffectLayerTable[3], 77);
  // An entry nobody set comes back as -1, the table's empty value; 0 would not do for that.
  EXPECT_EQ(EffectLayerTable[0], -1);
  EXPECT_EQ(app.SelectModeSettings, (std::array<int32_t, 7>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(app.SelectPositionSettings, (std::array<int32_t, 5>{8, 9, 10, 11, 12}));
  EXPECT_EQ(engine.SelectButtonFlagWord, 0x13);
  EXPECT_EQ(engine.MouseSelectButtonFlagWord, 0x14);
  EXPECT_EQ(engine.KeyWaitButtonFlagWord, 0x15);
  EXPECT_EQ(engine.PageVoiceNames, "v1.ogg\tv2.ogg");
  EXPECT_EQ(engine.KeyWaitIconEnabled, 1);
  EXPECT_EQ(engine.KeyWaitIconPattern, 1) << "the pattern only with SaveDataIntoKeyWaitIconNumber";
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "") << "the cursors only with SaveDataIntoMouseCursor";
  EXPECT_EQ(app.EngineStateExtraBytes, (std::array<uint8_t, 2>{1, 1}));
  EXPECT_EQ(engine.LoadedDuringDrawStop, 0);

  // The same file is loaded again. It held the icon pattern and the cursor names all along, so
  // these two settings act at the load and not when the file is written.
  app.SaveDataIntoKeyWaitIconNumber = true;
  app.SaveDataIntoMouseCursor = true;
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  EXPECT_EQ(engine.KeyWaitIconPattern, 4);
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "normal.cur");
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentSelect], "select.cur");
}

// An older writer's shorter block header: the settings past it keep the
// values the engine has when it loads, the parts past it are absent.
TEST_F(SaveDataTest, AShorterEngineHeaderLeavesTheSettingsPastItAsTheyAre) {
  test::TestClock clock(test::TestClock::kByHand, 1000);
  app.SaveDataIntoMouseCursor = true;
  struct Case {
    uint32_t size;
    int32_t select, keyWait;  // the Select and the KeyWait ButtonFlagWord after the load
    uint32_t tte;
    uint8_t icon;
    std::string cursor;
  };
  const Case cases[] = {
      {344, 0x13, 0x15, 1234, 1, "n.cur"},
      {340, 0x13, 0x2A, 1234, 1, "n.cur"},    // the text-window buttons of a key wait stay
      {300, 0x13, 0x2A, 1234, 0, "now.cur"},  // from the key-wait icon switch on
      {200, 0x13, 0x2A, 999, 0, "now.cur"},   // from the timers on
      {192, 0x2B, 0x2A, 999, 0, "now.cur"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    engine.SelectButtonFlagWord = 0x13;
    engine.KeyWaitButtonFlagWord = 0x15;
    TteTime = 1234;
    engine.KeyWaitIconEnabled = 1;
    app.CursorFileNames[kCursorCurrentNormal] = "n.cur";
    engine.Flag[9] = 9;
    std::vector<uint8_t> f = Build();
    // Only the size field changes; the bytes stay where they are. The load has to go by the size
    // and not read a field past it, even though the bytes there still hold the saved value.
    LeU32Put(f.data() + EngineAt(f), c.size);
    dir.Write("savedata.001", f);

    engine.SelectButtonFlagWord = 0x2B;
    engine.KeyWaitButtonFlagWord = 0x2A;
    TteTime = 999;
    engine.KeyWaitIconEnabled = 0;
    app.CursorFileNames[kCursorCurrentNormal] = "now.cur";
    engine.Flag[9] = 0;
    ASSERT_TRUE(SaveDataReadSlot(1, engine));
    // The Flags are described near the start of the header, so they load with each of these sizes.
    EXPECT_EQ(engine.Flag[9], 9);
    EXPECT_EQ(engine.SelectButtonFlagWord, c.select);
    EXPECT_EQ(engine.KeyWaitButtonFlagWord, c.keyWait);
    EXPECT_EQ(TteTime.load(), c.tte);
    EXPECT_EQ(engine.KeyWaitIconEnabled, c.icon);
    EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], c.cursor);
  }
}

TEST_F(SaveDataTest, TheHistoryIsSavedWhenTheSettingSaysSo) {
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept);
    app.SaveDataIntoHistoryData = kept;
    HistoryClear(engine);
    for (int32_t page = 0; page < 3; ++page) {
      HistoryEntry entry;
      HistoryPiece piece;
      piece.Kind = kSpriteTextGlyph;
      piece.X = page;
      entry.Pieces.push_back(piece);
      if (page == 1) entry.VoiceNames = "voice.ogg";
      engine.History.Ring.Store(std::move(entry));
    }
    const std::vector<uint8_t> f = Build();
    EXPECT_EQ(U32(f, 40), U32(f, 32) + U32(f, 36)) << "the history's offset is set either way";
    EXPECT_EQ(U32(f, 44) != 0, kept);
    dir.Write("savedata.001", f);
    // Emptied so that the pages counted below can only come from the file.
    HistoryClear(engine);
    ASSERT_TRUE(SaveDataReadSlot(1, engine));
    ASSERT_EQ(engine.History.Ring.Count(), kept ? 3 : 0);
    if (kept) {
      EXPECT_EQ(engine.History.Ring.Page(2).Pieces[0].X, 2);
      EXPECT_EQ(engine.History.Ring.Page(1).VoiceNames, "voice.ogg");
    }
  }
  // A history block that does not end with a whole page is left out; the
  // rest loads.
  app.SaveDataIntoHistoryData = true;
  engine.Flag[9] = 9;
  std::vector<uint8_t> f = Build();
  // One byte less cuts into the last page. The two whole pages before it are not kept either: the
  // count below is 0.
  LeU32Put(f.data() + 44, U32(f, 44) - 1);
  dir.Write("savedata.001", f);
  engine.Flag[9] = 0;
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  EXPECT_EQ(engine.History.Ring.Count(), 0);
  EXPECT_EQ(engine.Flag[9], 9);
}

// What is embedded as the rollback save: {enabled} x {target slot} x {slot 0 there}.
TEST_F(SaveDataTest, TheRollbackSaveIsEmbeddedOnlyIntoOtherSlots) {
  const std::vector<uint8_t> rollback = Bytes("the rollback save");
  for (bool enabled : {false, true}) {
    for (int32_t slot : {0, 3}) {
      for (bool exists : {false, true}) {
        SCOPED_TRACE(::testing::Message() << enabled << " " << slot << " " << exists);
        app.SelectPointSaveDataEnable = enabled;
        if (exists) {
          dir.Write("savedata.000", rollback);
        } else {
          HostFileRemove("savedata.000");
        }
        const std::vector<uint8_t> f = Build(slot);
        // The rollback save follows the history. With the setting on its offset is filled in even
        // when nothing is embedded, and then only the length is 0.
        const uint32_t history = U32(f, 40) + U32(f, 44);
        EXPECT_EQ(U32(f, 56), enabled ? history : 0u);
        // Slot 0 is the rollback save itself, so it never embeds one.
        const bool embeds = enabled && slot != 0 && exists;
        EXPECT_EQ(U32(f, 60), embeds ? rollback.size() : 0u);
        if (embeds) {
          EXPECT_EQ(std::vector<uint8_t>(f.end() - rollback.size(), f.end()), rollback);
        }
      }
    }
  }
}

TEST_F(SaveDataTest, ALoadPutsTheEmbeddedRollbackSaveBackAndSlotZeroLeavesNone) {
  app.SelectPointSaveDataEnable = true;
  ASSERT_TRUE(SaveDataWriteSlotNoComment(0, engine));
  const std::vector<uint8_t> rollback = dir.Read("savedata.000");
  ASSERT_TRUE(SaveDataWriteSlot(3, engine, "three"));
  // Removed so that the file found after the load has to come out of slot 3.
  HostFileRemove("savedata.000");
  ASSERT_TRUE(SaveDataReadSlot(3, engine));
  EXPECT_EQ(dir.Read("savedata.000"), rollback);
  // Slot 0 was written without an embedded save, so loading it leaves no savedata.000 behind, not
  // even the file it was just read from.
  ASSERT_TRUE(SaveDataReadSlot(0, engine));
  EXPECT_FALSE(dir.Exists("savedata.000"));
  app.SelectPointSaveDataEnable = false;
  ASSERT_TRUE(SaveDataReadSlot(3, engine));
  EXPECT_FALSE(dir.Exists("savedata.000")) << "without the setting nothing is put back";
}

// A fingerprint of the state a load changes.
std::vector<uint8_t> StateOf(ScriptEngine& engine) {
  std::vector<uint8_t> state;
  EngineStateWrite(engine, state);
  for (size_t at = 200; at < 264; at += 4) LeU32Put(state.data() + at, 0);  // the timers move with the clock
  return state;
}

// Whether a refusal is one of the forms a load refuses: those that could
// not be restored without a crash, a read out of range or a huge copy.
bool RefusedForm(const std::string& reason) {
  return reason == "too short for a save file" || reason == "no engine state" ||
         reason.rfind("script code: ", 0) == 0 || reason == "parts that point at the same bytes over and over";
}

// Every cut and many flipped bytes of a save: refused in one of those forms
// or loaded, never a crash; a refused one changes nothing.
TEST_F(SaveDataTest, DamagedFilesAreRefusedWithoutAChangeOrLoadWhatIsThere) {
  engine.LayerList = &list;
  GraphicLayer* layer = LayerCreate(list, 10);
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_unique<Sprite>();
    s->Kind = kSpriteTextGlyph;
    s->Text = "ab";
    LayerSpriteAdd(*layer, std::move(s));
  }
  SoundManagerCreate(engine.SoundManager, 4)->Name = "a.wav";
  ScriptBuilder b = TwoInstructions();
  test::PushCompiled(engine, b.c)->variables[1] = ScriptValue::Text("t");
  engine.PageVoiceNames = "voice";
  const std::vector<uint8_t> good = Build();
  ASSERT_TRUE(Parses(good));

  // The tail of the engine block: sounds, layers, scripts and texts, and
  // then the whole file, cut at every byte: the block no longer lies inside
  // it. Pointed at what is left, the block loads what lies inside the file.
  const size_t tail = EngineAt(good) + 344 + 262144 + 524288;
  // Steps by one byte through the first 200, then by 4099 through the large Flag and String
  // arrays, then by one byte again through the tail, where the small variable parts lie. One byte
  // at a time throughout would mean about 800000 parses.
  for (size_t cut = 0; cut < good.size(); cut = cut < 200 ? cut + 1 : (cut < tail ? cut + 4099 : cut + 1)) {
    std::vector<uint8_t> f(good.begin(), good.begin() + cut);
    std::string reason;
    SaveDataContents c;
    EXPECT_FALSE(SaveDataParse(f, c, &reason)) << cut;
    EXPECT_TRUE(RefusedForm(reason)) << cut << " " << reason;
    if (cut > EngineAt(good)) {
      // Gives the block the length that is left, so it lies inside the file again. The parse then
      // has to succeed, whatever the cut took from the arrays and chains within it.
      LeU32Put(f.data() + 36, cut - EngineAt(good));  // the block ends where the file does
      ASSERT_TRUE(SaveDataParse(f, c, &reason)) << "engine block cut at " << cut << ": " << reason;
      engine.Stack.Clear();
      SaveDataRestore("savedata.001", engine, c);
    }
  }
  // Flips: the parts of the header other than the engine block's and the
  // header's size are absent when damaged, never a reason to refuse.
  test::FixtureRandom random(7);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> f = good;
    // Odd rounds hit the 72 bytes of the file header and even rounds the tail of the engine block.
    // The big arrays are left out, since a flip there merely changes a value.
    const size_t at = i % 2 ? random.Next() % 72 : tail + random.Next() % (good.size() - tail);
    f[at] ^= static_cast<uint8_t>(1u << (random.Next() % 8));
    SaveDataContents c;
    std::string reason;
    if (!SaveDataParse(f, c, &reason)) {
      EXPECT_TRUE(RefusedForm(reason)) << at << " " << reason;
      if (at < 72) {
        // Bytes 8 to 11 are the header's size and 32 to 39 the offset and length of the engine
        // block. A flip elsewhere in the header must not stop the load.
        EXPECT_TRUE((at >= 8 && at < 12) || (at >= 32 && at < 40)) << at << " " << reason;
      }
      continue;
    }
    engine.Stack.Clear();
    SaveDataRestore("savedata.001", engine, c);
  }

  // Through the file: each refused form leaves everything as it was.
  engine.Stack.Clear();
  // The flips above were loaded into this engine and may have left anything, so a known script and
  // Flag are set before the fingerprint is taken.
  test::PushCompiled(engine, b.c)->pc = 4;
  engine.Flag[9] = 9;
  const std::vector<uint8_t> before = StateOf(engine);
  const size_t scripts = U32(good, EngineAt(good) + 44);
  const size_t table = U32(good, EngineAt(good) + 272);
  struct Refused {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Refused refused[] = {
      {"a file of a header alone", [](auto& f) { f.resize(72); }},
      {"no engine block", [](auto& f) { LeU32Put(f.data() + 36, 0); }},
      {"an engine block past the end of the file", [](auto& f) { LeU32Put(f.data() + 36, U32(f, 36) + 1); }},
      {"code that is no compiled script", [&](auto& f) { LeU32Put(f.data() + scripts + 20, 1); }},
      {"every String pointing at one long text",
       [&](auto& f) {
         // The text adds only 100000 bytes to the file, but 65536 entries pointing at it would ask
         // for about 6.5 GB of copies. That each entry lies inside the file is therefore not
         // enough.
         const size_t text = f.size();
         f.insert(f.end(), 100000, 'x');
         for (size_t e = 0; e < 65536; ++e) {
           LeU32Put(f.data() + table + 8 * e, text);
           LeU32Put(f.data() + table + 8 * e + 4, 100000);
         }
       }},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> f = good;
    r.damage(f);
    dir.Write("savedata.005", f);
    std::string reason;
    EXPECT_FALSE(SaveDataReadSlot(5, engine, &reason));
    EXPECT_TRUE(RefusedForm(reason)) << reason;
    // The refusal has to come before the first change to the engine; a load that failed halfway
    // would show here.
    EXPECT_EQ(StateOf(engine), before);
  }
}

// Damage to a part the load can do without: that part is absent (or ends
// where the file says) and the rest loads.
TEST_F(SaveDataTest, ADamagedPartIsAbsentAndTheRestLoads) {
  engine.LayerList = &list;
  auto glyph = std::make_unique<Sprite>();
  glyph->Kind = kSpriteLineBreak;
  glyph->X = 8;
  LayerSpriteAdd(*LayerCreate(list, 10), std::move(glyph));
  SoundManagerCreate(engine.SoundManager, 4)->Name = "a.wav";
  test::PushCompiled(engine, TwoInstructions().c);
  engine.Flag[9] = 9;
  engine.String[3] = "three";
  engine.IndexText = "index";
  engine.PageVoiceNames = "voice";
  window.title = "title";
  app.SelectPointSaveDataEnable = true;
  // Present before the build, so that the good file embeds it and the cases have a rollback part
  // to damage.
  dir.Write("savedata.000", Bytes("the rollback save"));
  const std::vector<uint8_t> good = Build();
  const size_t e = EngineAt(good);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"the magic", [](auto& f) { f[0] = 'k'; }, [] {}},
      {"a header without the parts after the engine block's", [](auto& f) { LeU32Put(f.data() + 8, 40); },
       [&] {
         EXPECT_EQ(window.title, "before") << "no title: the window keeps its own";
         EXPECT_FALSE(dir.Exists("savedata.000")) << "no rollback save to put back";
       }},
      {"the comment outside the file", [](auto& f) { LeU32Put(f.data() + 16, f.size()); }, [] {}},
      {"the index text without its NUL", [](auto& f) { f[U32(f, 24) + U32(f, 28) - 1] = '!'; },
       [&] { EXPECT_EQ(engine.IndexText, "index!"); }},
      {"the index text outside the file", [](auto& f) { LeU32Put(f.data() + 24, f.size() - 2); },
       [&] { EXPECT_EQ(engine.IndexText, ""); }},
      {"the thumbnail outside the file", [](auto& f) { LeU32Put(f.data() + 52, f.size()); }, [] {}},
      {"the rollback save outside the file", [](auto& f) { LeU32Put(f.data() + 60, f.size()); },
       [&] { EXPECT_FALSE(dir.Exists("savedata.000")); }},
      {"an engine block shorter than its header", [](auto& f) { LeU32Put(f.data() + 36, 300); }, [] {}},
      {"the Flags outside the file", [e](auto& f) { LeU32Put(f.data() + e + 24, f.size()); },
       [&] { EXPECT_EQ(engine.Flag[9], 0); }},
      {"a String outside the file", [e](auto& f) { LeU32Put(f.data() + U32(f, e + 272) + 8 * 3, f.size()); },
       [&] { EXPECT_EQ(engine.String[3], ""); }},
      // The chain goes on through what follows the sound, as long as each
      // end offset leads forward inside the file.
      {"more sounds than the chain holds", [e](auto& f) { LeU32Put(f.data() + e + 32, 100000); },
       [&] {
         ASSERT_FALSE(engine.SoundManager.Sounds.empty());
         EXPECT_NE(SoundManagerFind(engine.SoundManager, 4), nullptr);
       }},
      {"more layers than the chain holds", [e](auto& f) { LeU32Put(f.data() + e + 40, 100000); },
       [&] { EXPECT_EQ(LayerFind(list, 10)->SpriteCount, 1); }},
      {"the voice names without their NUL", [e](auto& f) { f[U32(f, e + 292) + U32(f, e + 296) - 1] = '!'; },
       [&] { EXPECT_EQ(engine.PageVoiceNames, "voice!"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> f = good;
    c.damage(f);
    dir.Write("savedata.001", f);
    engine.Stack.Clear();
    engine.Flag[9] = 0;
    window.title = "before";
    // Written again for each case, because a load replaces or removes it. Where the part is
    // damaged the file has to be gone afterwards, so that a stale rollback save does not stay
    // beside the loaded game.
    dir.Write("savedata.000", Bytes("the rollback save"));
    std::string reason;
    ASSERT_TRUE(SaveDataReadSlot(1, engine, &reason)) << reason;
    EXPECT_EQ(engine.Stack.Depth(), 1);
    // The Flags are lost in that one case and read as 0; its own check looks at that.
    if (std::string(c.what) != "the Flags outside the file") {
      EXPECT_EQ(engine.Flag[9], 9);
    }
    c.check();
  }
}

// A file of the engine's own writer with each piece that may be absent or
// empty so: it loads.
TEST_F(SaveDataTest, AFileWithEachOptionalPieceAbsentOrEmptyLoads) {
  struct Case {
    const char* what;
    std::function<void()> setUp;
    // Run on the finished bytes, for pieces the writer puts in whatever the settings are. A case
    // leaves setUp or written null when it does not need it.
    std::function<void(std::vector<uint8_t>&)> written;  // what a writer without the piece gives
    int32_t depth;                                       // scripts after the load
  };
  const Case cases[] = {
      {"everything there",
       [&] {
         engine.IndexText = "index";
         window.title = "title";
         engine.PageVoiceNames = "voice";
         app.CursorFileNames[kCursorCurrentNormal] = "n.cur";
         app.SaveDataIntoHistoryData = true;
         HistoryEntry entry;
         entry.Pieces.emplace_back();
         engine.History.Ring.Store(std::move(entry));
       },
       nullptr, 1},
      {"no index text, an empty title and empty cursor names", [&] { window.title = ""; }, nullptr, 1},
      {"no comment", nullptr, [](auto& f) { LeU32Put(f.data() + 20, 0); }, 1},
      {"no thumbnail", nullptr,
       [](auto& f) {
         LeU32Put(f.data() + 48, 0);
         LeU32Put(f.data() + 52, 0);
       },
       1},
      {"the history kept and empty", [&] { app.SaveDataIntoHistoryData = true; }, nullptr, 1},
      {"the rollback save on without slot 0", [&] { app.SelectPointSaveDataEnable = true; }, nullptr, 1},
      {"no sounds, no layer list, no scripts",
       [&] {
         SoundManagerDeleteAll(engine.SoundManager);
         engine.LayerList = nullptr;
         engine.Stack.Clear();
       },
       nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same full engine, with its sound, layer, script and Flag, and
    // setUp then changes only what the case is about.
    engine.IndexText.clear();
    window.title = "t";
    engine.PageVoiceNames.clear();
    app.CursorFileNames[kCursorCurrentNormal].clear();
    app.SaveDataIntoHistoryData = false;
    app.SelectPointSaveDataEnable = false;
    HistoryClear(engine);
    HostFileRemove("savedata.000");
    engine.LayerList = &list;
    // The layer list lives through all the cases, so the layer is made only where an earlier case
    // has not left it.
    if (!LayerFind(list, 10)) LayerCreate(list, 10);
    SoundManagerCreate(engine.SoundManager, 4)->Name = "a.wav";
    engine.Stack.Clear();
    test::PushCompiled(engine, TwoInstructions().c);
    engine.Flag[9] = 9;
    if (c.setUp) c.setUp();
    std::vector<uint8_t> f = Build();
    if (c.written) c.written(f);
    dir.Write("savedata.001", f);
    engine.Flag[9] = 0;
    engine.Stack.Clear();
    ASSERT_TRUE(SaveDataReadSlot(1, engine));
    EXPECT_EQ(engine.Flag[9], 9);
    EXPECT_EQ(engine.Stack.Depth(), c.depth);
  }
}

TEST_F(SaveDataTest, AWriteThatFailsLeavesTheOldSlotAsItWas) {
  test::TestClock clock(test::TestClock::kRunning);
  const std::vector<uint8_t> old = Bytes("the old save");
  // The file is a little over 800000 bytes, so these limits fail the first write, one near the
  // start and two further in, all before the file is complete.
  for (size_t failAfter : {size_t{0}, size_t{100}, size_t{70000}, size_t{500000}}) {
    SCOPED_TRACE(failAfter);
    dir.Write("savedata.003", old);
    MessageBoxAnswersSet("cancel");
    size_t written = 0;
    HostWriteFaultSet([&](const std::string&, size_t size) {
      // The size is checked before it is added, so the write that would pass the limit fails as a
      // whole. The return value is an error number, and 0 lets the write go through.
      if (written + size > failAfter) return ENOSPC;
      written += size;
      return 0;
    });
    EXPECT_FALSE(SaveDataWriteSlot(3, engine, "new"));
    HostWriteFaultSet(nullptr);
    EXPECT_EQ(dir.Read("savedata.003"), old);
    // The one entry left is the old slot.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary is left";
    const std::vector<std::string> boxes = test::BoxesTaken();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("File Access Error: filename:savedata.003", 0), 0u) << boxes[0];
  }
  // With FileWriteFalseContinue the failure is quiet.
  app.FileWriteFalseContinue = true;
  HostWriteFaultSet([](const std::string&, size_t) { return ENOSPC; });
  // The setting only silences the box; the caller still learns of the failure from the result.
  EXPECT_FALSE(SaveDataWriteSlot(3, engine, "new"));
  HostWriteFaultSet(nullptr);
  EXPECT_TRUE(test::BoxesTaken().empty());
  EXPECT_EQ(dir.Read("savedata.003"), old);
}

TEST_F(SaveDataTest, AReadOnlySaveFolderIsReportedAndTheGameGoesOn) {
  test::TestClock clock(test::TestClock::kRunning);
  app.SaveDataDirectory = test::ReadOnlySaveDirectory(dir);
  MessageBoxAnswersSet("cancel");
  EXPECT_FALSE(SaveDataWriteSlot(1, engine, ""));
  const std::vector<std::string> boxes = test::BoxesTaken();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("File Access Error: ", 0), 0u);
  // The failed write must not leave a part of a file that would count as a save.
  EXPECT_FALSE(SaveDataExistCheck(1));
}

TEST_F(SaveDataTest, CommentsAndThumbnailsAreReplacedByAppending) {
  ASSERT_TRUE(SaveDataWriteSlot(4, engine, "first"));
  size_t size = dir.Read("savedata.004").size();
  for (const char* comment : {"second", "third", "fourth"}) {
    ASSERT_TRUE(SaveDataCommentWrite(4, comment));
    const size_t now = dir.Read("savedata.004").size();
    // The old comment stays in the file unused, and the header is pointed at the new one at the
    // end. The file grows by the text and its NUL, 7 bytes for "second" and 6 for "third".
    EXPECT_EQ(now, size + std::strlen(comment) + 1);
    size = now;
  }
  std::string c1;
  ASSERT_TRUE(SaveDataCommentRead(4, c1));
  EXPECT_EQ(c1, "fourth");
  EXPECT_TRUE(Parses(dir.Read("savedata.004")));

  test::BmpSpec bmp;
  // An 8 x 6 picture, so the replacement has to scale it to 80 x 60 before storing it: the size
  // read back is again 54 + 80 x 60 x 3 = 14454.
  bmp.width = 8;
  bmp.height = 6;
  bmp.pixels.assign(48, 0x00FF00);
  dir.Write("thumb.bmp", test::BmpEncode(bmp));
  ASSERT_TRUE(SaveDataThumbnailReplace(SaveDataFileName(4), "thumb.bmp"));
  std::vector<uint8_t> thumbnail;
  ASSERT_TRUE(SaveDataThumbnailRead(4, thumbnail));
  ASSERT_EQ(thumbnail.size(), 14454u);
  // The pixels begin after the 54 bytes of the bitmap's headers, blue first.
  EXPECT_EQ(thumbnail[54], 0x00);  // blue, green, red of the first pixel
  EXPECT_EQ(thumbnail[55], 0xFF);
  EXPECT_EQ(thumbnail[56], 0x00);

  // Not a save file: left alone.
  dir.Write("savedata.006", Bytes(std::string(100, 'x')));
  EXPECT_FALSE(SaveDataCommentWrite(6, "no"));
  EXPECT_FALSE(SaveDataThumbnailReplace(SaveDataFileName(6), "thumb.bmp"));
  EXPECT_EQ(dir.Read("savedata.006"), Bytes(std::string(100, 'x')));
  EXPECT_FALSE(SaveDataCommentWrite(7, "missing"));
  EXPECT_FALSE(dir.Exists("savedata.007"));
}

TEST_F(SaveDataTest, TheSmallFileOperations) {
  EXPECT_EQ(SaveDataFileName(7), "savedata.007");
  // The number is padded to three digits but not cut to them.
  EXPECT_EQ(SaveDataFileName(1234), "savedata.1234");
  // The directory is put in front as it stands, so it has to bring its own separator.
  app.SaveDataDirectory = "save\\";
  EXPECT_EQ(SaveDataFileName(0), "save\\savedata.000");
  EXPECT_EQ(SaveDataNamedFileName("savedata.---"), "save\\savedata.---");
  app.SaveDataDirectory.clear();

  ASSERT_TRUE(SaveDataWriteSlot(1, engine, "one"));
  FileTime written = 0;
  EXPECT_TRUE(SaveDataExistCheck(1, &written));
  EXPECT_NE(written, 0u);
  dir.MakeDir("savedata.002");
  EXPECT_FALSE(SaveDataExistCheck(2)) << "a folder is no save";
  EXPECT_TRUE(SaveDataFileCopy(1, 9));
  EXPECT_EQ(dir.Read("savedata.009"), dir.Read("savedata.001"));
  EXPECT_FALSE(SaveDataFileCopy(8, 9));
  ASSERT_TRUE(SaveDataWriteNamed("savedata.---", engine, "named"));
  // Slot 9 already holds the copy of slot 1. The comment read back below shows that the import
  // replaced it.
  EXPECT_TRUE(SaveDataFileImport("savedata.---", 9));
  std::string c1;
  SaveDataCommentRead(9, c1);
  EXPECT_EQ(c1, "named");
  EXPECT_TRUE(SaveDataFileDelete(9));
  // The file is gone by now, and deleting what is not there counts as a failure.
  EXPECT_FALSE(SaveDataFileDelete(9));
  EXPECT_TRUE(SaveDataNamedFileDelete("savedata.---"));

  // Too short for a header: readable, with nothing in it.
  dir.Write("savedata.010", std::vector<uint8_t>(72, 0));
  // Not empty beforehand, so the check below shows that the read clears it when the file has no
  // such text.
  std::string c2 = "x";
  EXPECT_TRUE(SaveDataCommentsRead(10, c1, c2));
  EXPECT_EQ(c1, "");
  EXPECT_EQ(c2, "");
  EXPECT_FALSE(SaveDataReadSlot(10, engine)) << "and no state to load";
  EXPECT_FALSE(SaveDataCommentsRead(11, c1, c2));
}

}  // namespace
}  // namespace kiru

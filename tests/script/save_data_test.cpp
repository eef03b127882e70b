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

uint32_t U32(const std::vector<uint8_t>& f, size_t at) { return LeU32At(f.data() + at); }
int32_t I32(const std::vector<uint8_t>& f, size_t at) { return LeI32At(f.data() + at); }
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
  void TearDown() override {
    SoundManagerDeleteAll(engine.SoundManager);
    engine.Stack.Clear();
    engine.LayerList = nullptr;
    HostWriteFaultSet(nullptr);
    EffectLayerTableClear();
    ParticleState = ParticleSettings{};
    TteTime = 0;
  }

  std::vector<uint8_t> Build(int32_t slot = 1, const char* comment = nullptr) {
    return SaveDataBuild(SaveDataFileName(slot), engine, comment);
  }
  // The offset of the engine-state block of a save file.
  static size_t EngineAt(const std::vector<uint8_t>& f) { return U32(f, 32); }
  static bool Parses(const std::vector<uint8_t>& f) {
    SaveDataContents contents;
    return SaveDataParse(f, contents);
  }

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
  test::TestClock clock(test::TestClock::kByHand, 1000);
  const std::vector<uint8_t> f = Build();
  const uint8_t magic[8] = {'K', 'i', 'r', 'u', ' ', ' ', 0, 0};
  ASSERT_GE(f.size(), 72u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8), std::vector<uint8_t>(magic, magic + 8));
  EXPECT_EQ(U32(f, 8), 72u);
  EXPECT_EQ(U32(f, 12), 0u);
  std::vector<uint32_t> pairs;
  for (size_t at = 16; at < 72; at += 4) pairs.push_back(U32(f, at));
  // comment, index text, engine, history, thumbnail, rollback, title
  const uint32_t engineAt = 72 + 1 + 1 + 14454;
  EXPECT_EQ(pairs,
            (std::vector<uint32_t>{72, 1, 0, 0, engineAt, 786778, engineAt + 786778, 0, 74, 14454, 0, 0, 73, 1}));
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
  const uint32_t at = U32(f, table + 8 * 5);
  EXPECT_EQ(U32(f, table + 8 * 5 + 4), 5u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + at, f.begin() + at + 5), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0}));
  EXPECT_EQ(at, EngineAt(f) + 344 + 262144);
  EXPECT_EQ(U32(f, table), 0u);
  EXPECT_EQ(U32(f, table + 4), 0u);
}

TEST_F(SaveDataTest, TheCommentAndTheTitleAreCutOnACharacterBoundary) {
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

  engine.Flag.fill(99);
  engine.String[0] = "changed";
  engine.String[7] = "new";
  engine.IndexText.reset();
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
  EXPECT_EQ(loaded - app.ScriptTimerTable[0], 5000u);
  EXPECT_EQ(app.ScriptTimerTable[1], loaded - saved);
  EXPECT_EQ(TteTime.load(), 1234u);
}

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
  EXPECT_EQ(U32(f, EngineAt(f) + 32), 5u) << "sounds to be deleted are not stored";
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
  app.SaveDataWithoutGraphicTransmittance = {20};
  app.SaveDataWithoutGraphicLayer = {50};
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, ""));

  faded->Transmittance = 700;
  faded->DrawTransmittance = 178;
  text->CursorX = 0;
  LayerSpritesDeleteAll(*text);
  LayerCreate(list, 50)->X = 5;  // listed: neither restored nor deleted
  LayerCreate(list, 60);         // not in the save: goes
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
  bottom->compiled.items[0].extra = 9;  // a cached command row
  Script* top = test::PushCompiled(engine, b.c, "top.krs");
  top->pc = 0;
  top->pendingFlag = 1;
  top->pendingTarget = 2;
  top->subMenuEnable = 1;
  top->subMenuScript = 1;
  ASSERT_TRUE(SaveDataWriteSlot(1, engine, ""));

  engine.Stack.Clear();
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
  s->pc = second + 1;  // an operand word of the second instruction
  const int32_t third = second + s->compiled.InstructionLength(second);
  const std::vector<uint8_t> f = Build();
  const size_t script = U32(f, EngineAt(f) + 44);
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
  EXPECT_EQ(engine.Stack.Top()->CodeCount(), 3) << "the file as it is now";
}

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

  app.SaveDataIntoKeyWaitIconNumber = true;
  app.SaveDataIntoMouseCursor = true;
  ASSERT_TRUE(SaveDataReadSlot(1, engine));
  EXPECT_EQ(engine.KeyWaitIconPattern, 4);
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentNormal], "normal.cur");
  EXPECT_EQ(app.CursorFileNames[kCursorCurrentSelect], "select.cur");
}

TEST_F(SaveDataTest, AShorterEngineHeaderIsReadAsZerosPastItsSize) {
  engine.KeyWaitButtonFlagWord = 0x15;
  engine.SelectButtonFlagWord = 0x13;
  std::vector<uint8_t> f = Build();
  LeU32Put(f.data() + EngineAt(f), 200);
  SaveDataContents c;
  ASSERT_TRUE(SaveDataParse(f, c));
  EXPECT_EQ(c.Engine.SelectButtonFlagWord, 0x13);
  EXPECT_EQ(c.Engine.KeyWaitButtonFlagWord, 0) << "past the stored header: zero, not what a file before had";
  EXPECT_EQ(c.Engine.TteTime, 0);
  EXPECT_FALSE(c.Engine.NormalCursor.has_value());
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
    HistoryClear(engine);
    ASSERT_TRUE(SaveDataReadSlot(1, engine));
    ASSERT_EQ(engine.History.Ring.Count(), kept ? 3 : 0);
    if (kept) {
      EXPECT_EQ(engine.History.Ring.Page(2).Pieces[0].X, 2);
      EXPECT_EQ(engine.History.Ring.Page(1).VoiceNames, "voice.ogg");
    }
  }
  // A history block that does not end with a whole page is refused.
  app.SaveDataIntoHistoryData = true;
  std::vector<uint8_t> f = Build();
  LeU32Put(f.data() + 44, U32(f, 44) - 1);
  EXPECT_FALSE(Parses(f));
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
        const uint32_t history = U32(f, 40) + U32(f, 44);
        EXPECT_EQ(U32(f, 56), enabled ? history : 0u);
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
  HostFileRemove("savedata.000");
  ASSERT_TRUE(SaveDataReadSlot(3, engine));
  EXPECT_EQ(dir.Read("savedata.000"), rollback);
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

// Every cut and many flipped bytes of a save: refused or loaded, never a
// crash; a refused one changes nothing.
TEST_F(SaveDataTest, DamagedFilesAreRefusedWithoutAChange) {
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
  // then the whole file, cut at every byte.
  const size_t tail = EngineAt(good) + 344 + 262144 + 524288;
  for (size_t cut = 0; cut < good.size(); cut = cut < 200 ? cut + 1 : (cut < tail ? cut + 4099 : cut + 1)) {
    std::vector<uint8_t> f(good.begin(), good.begin() + cut);
    EXPECT_FALSE(Parses(f)) << cut;
    if (cut > EngineAt(good) + 344) {
      LeU32Put(f.data() + 36, cut - EngineAt(good));  // the block ends where the file does
      EXPECT_FALSE(Parses(f)) << "engine block cut at " << cut;
    }
  }
  test::FixtureRandom random(7);
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> f = good;
    const size_t at = i % 2 ? random.Next() % 72 : tail + random.Next() % (good.size() - tail);
    f[at] ^= static_cast<uint8_t>(1u << (random.Next() % 8));
    SaveDataContents c;
    if (!SaveDataParse(f, c)) {
      ++refused;
      continue;
    }
    engine.Stack.Clear();
    SaveDataRestore("savedata.001", engine, c);  // a flip the checks let through loads
  }
  EXPECT_GT(refused, 100);

  // Through the file: a refused load leaves everything as it was.
  engine.Stack.Clear();
  test::PushCompiled(engine, b.c)->pc = 4;
  engine.Flag[9] = 9;
  const std::vector<uint8_t> before = StateOf(engine);
  const size_t layers = U32(good, EngineAt(good) + 36);
  const size_t scripts = U32(good, EngineAt(good) + 44);
  const std::pair<size_t, uint32_t> damages[] = {
      {0, 'k'},                                           // the magic
      {8, 71},                                            // a header shorter than the format's
      {36, 343},                                          // an engine block too short for its header
      {EngineAt(good) + 32, 100000},                      // more sounds than the block holds
      {layers + 112, 4},                                  // a sprite record past the block
      {scripts + 20, 1},                                  // code that is no compiled script
      {U32(good, EngineAt(good) + 292) + 2, 0x78787878},  // the voice names without their NUL
  };
  for (const auto& [at, value] : damages) {
    std::vector<uint8_t> f = good;
    if (at == 0) {
      f[0] = static_cast<uint8_t>(value);
    } else {
      LeU32Put(f.data() + at, value);
    }
    dir.Write("savedata.005", f);
    std::string reason;
    EXPECT_FALSE(SaveDataReadSlot(5, engine, &reason)) << at;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(StateOf(engine), before) << at;
  }
}

TEST_F(SaveDataTest, AWriteThatFailsLeavesTheOldSlotAsItWas) {
  test::TestClock clock(test::TestClock::kRunning);
  const std::vector<uint8_t> old = Bytes("the old save");
  for (size_t failAfter : {size_t{0}, size_t{100}, size_t{70000}, size_t{500000}}) {
    SCOPED_TRACE(failAfter);
    dir.Write("savedata.003", old);
    size_t written = 0;
    HostWriteFaultSet([&](const std::string&, size_t size) {
      if (written + size > failAfter) return ENOSPC;
      written += size;
      return 0;
    });
    EXPECT_FALSE(SaveDataWriteSlot(3, engine, "new"));
    HostWriteFaultSet(nullptr);
    EXPECT_EQ(dir.Read("savedata.003"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary is left";
    const std::vector<std::string> boxes = test::BoxesTaken();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("File Access Error: filename:savedata.003", 0), 0u) << boxes[0];
  }
  // With FileWriteFalseContinue the failure is quiet.
  app.FileWriteFalseContinue = true;
  HostWriteFaultSet([](const std::string&, size_t) { return ENOSPC; });
  EXPECT_FALSE(SaveDataWriteSlot(3, engine, "new"));
  HostWriteFaultSet(nullptr);
  EXPECT_TRUE(test::BoxesTaken().empty());
  EXPECT_EQ(dir.Read("savedata.003"), old);
}

TEST_F(SaveDataTest, AReadOnlySaveFolderIsReportedAndTheGameGoesOn) {
  test::TestClock clock(test::TestClock::kRunning);
  app.SaveDataDirectory = test::ReadOnlySaveDirectory(dir);
  EXPECT_FALSE(SaveDataWriteSlot(1, engine, ""));
  const std::vector<std::string> boxes = test::BoxesTaken();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("File Access Error: ", 0), 0u);
  EXPECT_FALSE(SaveDataExistCheck(1));
}

TEST_F(SaveDataTest, CommentsAndThumbnailsAreReplacedByAppending) {
  ASSERT_TRUE(SaveDataWriteSlot(4, engine, "first"));
  size_t size = dir.Read("savedata.004").size();
  for (const char* comment : {"second", "third", "fourth"}) {
    ASSERT_TRUE(SaveDataCommentWrite(4, comment));
    const size_t now = dir.Read("savedata.004").size();
    EXPECT_EQ(now, size + std::strlen(comment) + 1);
    size = now;
  }
  std::string c1;
  ASSERT_TRUE(SaveDataCommentRead(4, c1));
  EXPECT_EQ(c1, "fourth");
  EXPECT_TRUE(Parses(dir.Read("savedata.004")));

  test::BmpSpec bmp;
  bmp.width = 8;
  bmp.height = 6;
  bmp.pixels.assign(48, 0x00FF00);
  dir.Write("thumb.bmp", test::BmpEncode(bmp));
  ASSERT_TRUE(SaveDataThumbnailReplace(SaveDataFileName(4), "thumb.bmp"));
  std::vector<uint8_t> thumbnail;
  ASSERT_TRUE(SaveDataThumbnailRead(4, thumbnail));
  ASSERT_EQ(thumbnail.size(), 14454u);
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
  EXPECT_EQ(SaveDataFileName(1234), "savedata.1234");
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
  EXPECT_TRUE(SaveDataFileImport("savedata.---", 9));
  std::string c1;
  SaveDataCommentRead(9, c1);
  EXPECT_EQ(c1, "named");
  EXPECT_TRUE(SaveDataFileDelete(9));
  EXPECT_FALSE(SaveDataFileDelete(9));
  EXPECT_TRUE(SaveDataNamedFileDelete("savedata.---"));

  // Too short for a header: readable, with nothing in it.
  dir.Write("savedata.010", std::vector<uint8_t>(72, 0));
  std::string c2 = "x";
  EXPECT_TRUE(SaveDataCommentsRead(10, c1, c2));
  EXPECT_EQ(c1, "");
  EXPECT_EQ(c2, "");
  EXPECT_FALSE(SaveDataReadSlot(10, engine)) << "and no state to load";
  EXPECT_FALSE(SaveDataCommentsRead(11, c1, c2));
}

}  // namespace
}  // namespace kiru

// Streamed sounds: the due rule, the order in which a list plays and loops,
// the end of a stream that does not loop, lists that give no samples, and
// the stream table's limit. The refills are made by hand, as the stream
// thread would make them, with the null device's cursors on the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound.h"
#include "sound_fixture.h"

namespace kiru {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(StreamHalfDueTest, Table) {
  constexpr uint32_t H = kStreamHalfSize;
  struct Case {
    uint32_t play, write, offset, last;
    bool due;
  };
  const Case cases[] = {
      {0, 0, 0, 0, true},               // the first fill after Play
      {0, 0, H, 0, false},              // the second: nothing has played yet
      {100, 4200, H, 0, true},          // playing the first half: the second is due
      {100, H + 10, H, 0, false},       // the write cursor is inside the half to write
      {H + 100, H + 4200, 0, H, true},  // playing the second half: the first is due
      {H + 100, 100, 0, H, false},      // write cursor wrapped into the first half
      {H, H + 4100, 0, H, false},       // on the boundary, not inside
      {10, 4100, 0, H, false},          // not in the half written last
      {2 * H - 1, 50, 0, H, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StreamHalfDue(c.play, c.write, c.offset, c.last), c.due)
        << c.play << " " << c.write << " " << c.offset << " " << c.last;
  }
}

class SoundStreamTest : public test::SoundStage {
 protected:
  // An entry: a tone of its own pitch and length; returns its decoded bytes.
  Bytes WriteEntry(const std::string& name, double seconds, double hz) {
    const auto frames = static_cast<size_t>(seconds * 44100);
    const Bytes ogg = fixtures::OggVorbisEncode(fixtures::ToneSamples(frames, 2, 44100, hz, 0.4), 2, 44100);
    folder.Write(name, ogg);
    WaveFormat format;
    Bytes samples;
    EXPECT_TRUE(OggMemoryDecode(ogg.data(), ogg.size(), format, samples));
    return samples;
  }

  // Moves the clock on until the next half is due, then refills as the
  // stream thread does; false when the stream no longer plays.
  bool NextHalf(DirectSoundObject& d) {
    for (int i = 0; i < 100; ++i) {
      if (!d.Buffer || d.Buffer->StatusGet() == 0) return false;
      uint32_t play = 0;
      uint32_t write = 0;
      d.Buffer->CurrentPositionGet(&play, &write);
      if (StreamHalfDue(play, write, d.WriteOffset, d.LastHalfStart)) {
        d.StreamRefill();
        return true;
      }
      clock.Advance(50);
    }
    ADD_FAILURE() << "no half became due";
    return false;
  }

  // The stream as the halves give it: the first written by Play, then
  // `halves` - 1 more.
  Bytes Halves(DirectSoundObject& d, int halves) {
    Bytes out(d.Pcm.begin(), d.Pcm.end());
    for (int i = 1; i < halves && NextHalf(d); ++i) out.insert(out.end(), d.Pcm.begin(), d.Pcm.end());
    return out;
  }
};

TEST_F(SoundStreamTest, ListsPlayInOrderAndLoopFromTheirLoopStart) {
  const Bytes e0 = WriteEntry("e0.ogg", 1.0, 330);
  const Bytes e1 = WriteEntry("e1.ogg", 0.7, 550);
  struct Case {
    const char* names;
    int32_t loopStart;
    std::vector<int> order;  // entries, repeated as far as needed
  };
  const Case cases[] = {
      {"e0.ogg\te1.ogg", 1, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"e0.ogg\te1.ogg", 0, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"e1.ogg", 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + " from " + std::to_string(c.loopStart));
    auto s = SoundManagerCreate(manager, 30);
    ASSERT_TRUE(s->LoadStream(c.names, c.loopStart));
    auto& d = static_cast<DirectSoundObject&>(*s);
    ASSERT_TRUE(s->Play(true));
    EXPECT_EQ(s->PlayStatusGet(), 4);
    const Bytes got = Halves(d, 4);
    Bytes expected;
    for (int e : c.order) expected.insert(expected.end(), (e == 0 ? e0 : e1).begin(), (e == 0 ? e0 : e1).end());
    ASSERT_GE(expected.size(), got.size());
    ASSERT_EQ(got.size(), 4u * kStreamHalfSize);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    SoundManagerDelete(manager, 30);
  }
}

TEST_F(SoundStreamTest, OnceStopsAtTheSecondSilentHalfAndPlaysAgain) {
  const Bytes e0 = WriteEntry("e0.ogg", 1.0, 330);
  WriteEntry("e1.ogg", 0.7, 550);
  auto s = SoundManagerCreate(manager, 31);
  ASSERT_TRUE(s->LoadStream("e0.ogg\te1.ogg", 0));
  auto& d = static_cast<DirectSoundObject&>(*s);
  ASSERT_TRUE(s->Play(false));
  EXPECT_EQ(s->PlayStatusGet(), 1);  // the ring loops, the sound plays once
  EXPECT_TRUE(std::equal(e0.begin(), e0.end(), d.Pcm.begin()));
  EXPECT_TRUE(std::all_of(d.Pcm.begin() + static_cast<std::ptrdiff_t>(e0.size()), d.Pcm.end(),
                          [](uint8_t b) { return b == 0; }));
  ASSERT_TRUE(NextHalf(d));  // the first all-silent half
  EXPECT_EQ(d.SilentHalfCount, 1);
  EXPECT_EQ(s->PlayStatusGet(), 1);
  ASSERT_TRUE(NextHalf(d));  // the second: it stops itself
  EXPECT_EQ(s->PlayStatusGet(), 0);
  EXPECT_EQ(s->Playing, 0);
  EXPECT_EQ(SoundStreamThreadCount(), 0);
  // Played again without a reload, it plays its entry to the end once more.
  ASSERT_TRUE(s->Play(false));
  EXPECT_TRUE(std::equal(e0.begin(), e0.end(), d.Pcm.begin()));
  EXPECT_EQ(SoundStreamThreadCount(), 1);
  s->Stop();
  EXPECT_EQ(SoundStreamThreadCount(), 0);
}

TEST_F(SoundStreamTest, PlayRestartsTheEntryItHadReached) {
  const Bytes e0 = WriteEntry("e0.ogg", 0.5, 330);
  const Bytes e1 = WriteEntry("e1.ogg", 2.5, 550);
  auto s = SoundManagerCreate(manager, 32);
  ASSERT_TRUE(s->LoadStream("e0.ogg\te1.ogg", 0));
  auto& d = static_cast<DirectSoundObject&>(*s);
  s->Play(true);
  ASSERT_EQ(d.CurrentFileIndex, 1);
  s->Stop();
  s->Play(true);
  EXPECT_EQ(d.CurrentFileIndex, 1);
  EXPECT_TRUE(std::equal(d.Pcm.begin(), d.Pcm.end(), e1.begin()));
}

TEST_F(SoundStreamTest, LoopsWithoutSamplesPlaySilenceAndStop) {
  folder.Write("empty.ogg", fixtures::OggVorbisEncode(nullptr, 0, 2, 44100));
  folder.Write("noise.ogg", std::string("OggS but not really a stream"));
  WriteEntry("e0.ogg", 0.3, 330);
  for (const char* names : {"empty.ogg", "empty.ogg\tmissing.ogg", "e0.ogg\tnoise.ogg\tempty.ogg"}) {
    SCOPED_TRACE(names);
    auto s = SoundManagerCreate(manager, 33);
    ASSERT_TRUE(s->LoadStream(names, 1));
    auto& d = static_cast<DirectSoundObject&>(*s);
    ASSERT_TRUE(s->Play(true));
    int halves = 1;
    while (NextHalf(d)) ASSERT_LT(++halves, 10);
    EXPECT_EQ(s->PlayStatusGet(), 0);
    EXPECT_TRUE(std::all_of(d.Pcm.begin(), d.Pcm.end(), [](uint8_t b) { return b == 0; }));
    SoundManagerDelete(manager, 33);
  }
  // A first entry that is not Ogg Vorbis cannot stream.
  WriteTone("a.wav", 0.1);
  auto s = SoundManagerCreate(manager, 34);
  EXPECT_FALSE(s->LoadStream("a.wav\te0.ogg", 0));
  EXPECT_FALSE(s->LoadStream("missing.ogg", 0));
  EXPECT_EQ(s->Streaming, 1);
}

TEST_F(SoundStreamTest, TheTableTakes63Streams) {
  WriteEntry("e0.ogg", 0.2, 330);
  std::vector<std::shared_ptr<SoundObject>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(SoundManagerCreate(manager, 100 + i));
    ASSERT_TRUE(streams.back()->LoadStream("e0.ogg", 0));
  }
  for (int i = 0; i < 63; ++i) ASSERT_TRUE(streams[i]->Play(true)) << i;
  EXPECT_FALSE(streams[63]->Play(true));
  EXPECT_EQ(streams[63]->PlayStatusGet(), 0);
  EXPECT_EQ(static_cast<DirectSoundObject&>(*streams[63]).StreamEvent, nullptr);
  EXPECT_EQ(SoundStreamThreadCount(), 63);
  streams[5]->Stop();
  EXPECT_TRUE(streams[63]->Play(true));
  EXPECT_EQ(streams[63]->PlayStatusGet(), 4);
  streams.clear();
  SoundManagerDeleteAll(manager);
  EXPECT_EQ(SoundStreamThreadCount(), 0);
}

TEST_F(SoundStreamTest, TheThreadEndsOneStreamWhileTheGameDeletesAnother) {
  WriteEntry("e0.ogg", 0.3, 330);
  SoundStreamThread& thread = SoundStreamThreadGet();
  ASSERT_TRUE(SoundStreamThreadStart());
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    auto once = SoundManagerCreate(manager, 40);
    auto looping = SoundManagerCreate(manager, 41);
    ASSERT_TRUE(once->LoadStream("e0.ogg", 0));
    ASSERT_TRUE(looping->LoadStream("e0.ogg", 0));
    once->Play(false);
    looping->Play(true);
    // The stream thread stops `once` itself after its silent halves; the
    // game thread deletes the other stream meanwhile.
    for (int i = 0; i < 3000 && once->PlayStatusGet() != 0; ++i) {
      clock.Advance(20);
      if (i == 60 + 10 * round) SoundManagerDelete(manager, 41);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(once->PlayStatusGet(), 0);
    EXPECT_EQ(once->Playing, 0);
    SoundManagerDelete(manager, 40);
    EXPECT_EQ(SoundStreamThreadCount(), 0);
  }
  thread.ThreadStopWithEvent(thread.WakeEvent);
}

}  // namespace
}  // namespace kiru

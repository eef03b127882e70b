// The engine hears a stand-in login manager on a bus of the test's own: a
// lock of its session fades the looping music out and stops a sound that
// does not loop; the unlock brings the music back and not the other sound.
// SDL's disk audio driver writes what the engine plays into a file, the
// music on the left channel only and the other sound on the right.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_runner.h"
#include "support/login_bus.h"
#include "support/temp_dir.h"
#include "tools/sound_fixtures.h"

namespace kiru {
namespace {

namespace fx = fixtures;

constexpr size_t kRate = 44100;         // the disk driver's frames per second
constexpr size_t kWindow = kRate / 10;  // measured in tenths of a second
constexpr double kHeard = 1000;         // RMS of a channel that plays
constexpr double kSilent = 50;          // RMS of a channel that does not

// A stereo tone of `seconds` on one channel, the other silent.
std::string OneChannelTone(double seconds, bool left, double hz) {
  constexpr int kFileRate = 11025;
  std::vector<int16_t> samples = fx::ToneSamples(static_cast<size_t>(seconds * kFileRate), 2, kFileRate, hz, 0.5);
  for (size_t i = left ? 1 : 0; i < samples.size(); i += 2) samples[i] = 0;
  const std::vector<uint8_t> wave = fx::WaveImage16(samples, 2, kFileRate);
  return std::string(wave.begin(), wave.end());
}

struct Level {
  double left = 0;
  double right = 0;
};

class Output {
 public:
  explicit Output(std::string path) : path_(std::move(path)) {}
  // Reads what the driver has written so far.
  void Refresh() {
    const std::optional<std::string> bytes = ReadFile();
    if (!bytes) return;
    samples_.resize(bytes->size() / 2);
    if (!samples_.empty()) std::memcpy(samples_.data(), bytes->data(), samples_.size() * 2);
  }
  size_t Windows() const { return samples_.size() / 2 / kWindow; }
  Level At(size_t window) const {
    Level l;
    for (size_t f = window * kWindow; f < (window + 1) * kWindow; ++f) {
      l.left += static_cast<double>(samples_[2 * f]) * samples_[2 * f];
      l.right += static_cast<double>(samples_[2 * f + 1]) * samples_[2 * f + 1];
    }
    l.left = std::sqrt(l.left / kWindow);
    l.right = std::sqrt(l.right / kWindow);
    return l;
  }
  // The first window from `from` on that the test accepts; npos when none
  // has been written yet.
  template <class Test>
  size_t Find(size_t from, Test test) const {
    for (size_t w = from; w < Windows(); ++w) {
      if (test(w)) return w;
    }
    return npos;
  }
  // The same, waiting up to 30 s for the driver to write it.
  template <class Test>
  size_t Await(size_t from, Test test) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      Refresh();
      const size_t w = Find(from, test);
      if (w != npos || std::chrono::steady_clock::now() > deadline) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  std::optional<std::string> ReadFile() const {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
  }
  std::string path_;
  std::vector<int16_t> samples_;
};

TEST(SessionPauseProcess, ALockFadesTheMusicOutAndTheUnlockBringsItBack) {
  test::PrivateBus bus;
  if (bus.Address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started here";
  test::StandInLogin login(bus.Address());
  ASSERT_TRUE(login.Ready());

  constexpr double kVoiceSeconds = 40;
  test::TempDir game("kiru-session");
  game.Write("default.ini", "");
  game.Write("music.wav", OneChannelTone(2, true, 440));
  game.Write("voice.wav", OneChannelTone(kVoiceSeconds, false, 660));
  game.Write("start.krs", "SoundPlayLoop(1, \"music.wav\")\r\nSoundPlay(2, \"voice.wav\")\r\nWait(120000)\r\n");
  test::TempDir runtime("kiru-runtime");
  const std::string raw = game.Path("mixed.raw");
  test::EngineRunOptions options;
  options.args = {game.path()};
  options.env["SDL_AUDIODRIVER"] = "disk";
  options.env["SDL_DISKAUDIOFILE"] = raw;
  options.env["KIRU_LOGIN_BUS_ADDRESS"] = bus.Address();
  options.env["XDG_RUNTIME_DIR"] = runtime.path();
  options.timeLimitSeconds = 150;
  test::EngineProcess engine;
  ASSERT_TRUE(engine.Start(options));

  Output out(raw);
  // Both sounds play, and the engine has found its session.
  const size_t playing = out.Await(0, [&](size_t w) { return out.At(w).left > kHeard && out.At(w).right > kHeard; });
  ASSERT_NE(playing, Output::npos) << engine.Wait().Describe();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((login.SessionAsks() < 1 || login.ActiveAsks() < 1) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(login.ActiveAsks(), 1);

  login.Lock();
  // Half a second of silence on both channels.
  const auto silent = [&](size_t w) {
    for (size_t k = 0; k < 5; ++k) {
      if (w + k >= out.Windows() || out.At(w + k).left > kSilent || out.At(w + k).right > kSilent) return false;
    }
    return true;
  };
  const size_t quiet = out.Await(playing, silent);
  ASSERT_NE(quiet, Output::npos) << "the lock silenced nothing";

  login.Unlock();
  const size_t back = out.Await(quiet + 5, [&](size_t w) { return out.At(w).left > kHeard; });
  ASSERT_NE(back, Output::npos) << "the music did not come back";
  // The other sound would still play had it only been paused.
  ASSERT_LT(back - playing, static_cast<size_t>(kVoiceSeconds * 10) - 20);
  const size_t checked = out.Await(back + 10, [](size_t) { return true; });
  ASSERT_NE(checked, Output::npos);
  for (size_t w = back + 1; w < back + 10; ++w) {
    SCOPED_TRACE(w - back);
    EXPECT_GT(out.At(w).left, kHeard);
    EXPECT_LT(out.At(w).right, kSilent);
  }

  engine.Signal(SIGTERM);
  const test::EngineRunResult r = engine.Wait();
  EXPECT_TRUE(r.ExitedWith(0)) << r.Describe();
}

}  // namespace
}  // namespace kiru

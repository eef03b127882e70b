// Makes the sample game's MIDI tune, "tune.mid": four bars in F major at 84
// beats a minute, a flute melody over string chords and a plucked bass
// (General MIDI instruments), ending on the tonic so that its loop comes
// round gently.
//
// Usage: make_sample_midi FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "tools/file_write.h"
#include "tools/midi_writer.h"

namespace {

namespace fx = kiru::fixtures;

constexpr uint32_t kQuarter = fx::kMidiDivision;
constexpr uint32_t kBar = 4 * kQuarter;
constexpr uint32_t kBars = 4;

// The note numbers (C4 = 60) of the tune.
constexpr uint8_t F2 = 41, A2 = 45, Bb1 = 34, C2 = 36, D2 = 38;
constexpr uint8_t Bb2 = 46, C3 = 48, D3 = 50, E3 = 52, F3 = 53, G3 = 55, A3 = 57, C4 = 60;
constexpr uint8_t F4 = 65, A4 = 69, Bb4 = 70, C5 = 72, D5 = 74, E5 = 76, F5 = 77;

struct Step {
  uint8_t key;
  uint32_t quarters;
};

std::vector<uint8_t> Tune() {
  fx::MidiTrack conductor;
  conductor.Tempo(0, 60000000 / 84);
  conductor.End(kBars * kBar);

  fx::MidiTrack melody;
  melody.Program(0, 0, 73);  // flute
  const Step tune[] = {{A4, 1}, {C5, 1},  {F5, 1}, {E5, 1}, {D5, 2}, {C5, 1},
                       {A4, 1}, {Bb4, 1}, {D5, 1}, {C5, 1}, {A4, 1}, {F4, 4}};
  uint32_t at = 0;
  for (const Step& s : tune) {
    // A breath between the notes.
    melody.Note(at, s.quarters * kQuarter - kQuarter / 8, 0, s.key, 92);
    at += s.quarters * kQuarter;
  }
  melody.End(kBars * kBar);

  fx::MidiTrack chords;
  chords.Program(0, 1, 48);  // strings
  const std::vector<std::vector<uint8_t>> harmony = {{F3, A3, C4}, {D3, F3, A3}, {Bb2, D3, F3}, {C3, E3, G3}};
  const uint32_t starts[] = {0, kBar, 2 * kBar, 2 * kBar + 2 * kQuarter};
  const uint32_t lengths[] = {kBar, kBar, 2 * kQuarter, 2 * kQuarter};
  for (size_t i = 0; i < harmony.size(); ++i) {
    for (uint8_t key : harmony[i]) chords.Note(starts[i], lengths[i] - kQuarter / 16, 1, key, 58);
  }
  for (uint8_t key : {F3, A3, C4}) chords.Note(3 * kBar, kBar - kQuarter / 2, 1, key, 52);
  chords.End(kBars * kBar);

  fx::MidiTrack bass;
  bass.Program(0, 2, 32);  // acoustic bass
  const Step line[] = {{F2, 2}, {A2, 2}, {D2, 2}, {A2, 2}, {Bb1, 2}, {C2, 2}, {F2, 3}};
  at = 0;
  for (const Step& s : line) {
    bass.Note(at, s.quarters * kQuarter - kQuarter / 4, 2, s.key, 80);
    at += s.quarters * kQuarter;
  }
  bass.End(kBars * kBar);
  return fx::SmfImage({conductor, melody, chords, bass});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_midi FOLDER\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/tune.mid";
  if (!kiru::tools::FileWrite(path, Tune())) {
    std::fprintf(stderr, "make_sample_midi: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

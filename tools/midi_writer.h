// Standard MIDI Files made from notes: tracks of timed events, the file
// image, an RMID wrapping and a one-note file for tests. Used by the sample
// game's generator, the MIDI tests and the fuzz seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kiru::fixtures {

// Ticks per quarter note of the files made here.
inline constexpr uint16_t kMidiDivision = 480;

class MidiTrack {
 public:
  // A channel or meta event at a tick (status byte first).
  void Event(uint32_t tick, std::initializer_list<uint8_t> bytes) { Add(tick, 1, bytes); }
  // Microseconds per quarter note.
  void Tempo(uint32_t tick, uint32_t microseconds) {
    Add(tick, 1,
        {0xFF, 0x51, 0x03, static_cast<uint8_t>(microseconds >> 16), static_cast<uint8_t>(microseconds >> 8),
         static_cast<uint8_t>(microseconds)});
  }
  void Program(uint32_t tick, uint8_t channel, uint8_t program) {
    Add(tick, 1, {static_cast<uint8_t>(0xC0 | (channel & 0x0F)), static_cast<uint8_t>(program & 0x7F)});
  }
  // A note from `tick` for `length` ticks; at one tick a note that ends goes
  // before one that begins.
  void Note(uint32_t tick, uint32_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
    Add(tick, 1, {static_cast<uint8_t>(0x90 | (channel & 0x0F)), key, velocity});
    Add(tick + length, 0, {static_cast<uint8_t>(0x80 | (channel & 0x0F)), key, 0});
  }
  // The track's end (meta event 0x2F) at `tick`, after every other event.
  void End(uint32_t tick) { endTick_ = tick; }

  // The "MTrk" chunk.
  std::vector<uint8_t> Chunk() const {
    std::vector<Timed> events = events_;
    uint32_t last = 0;
    for (const Timed& e : events) last = std::max(last, e.tick);
    events.push_back({std::max(endTick_, last), 2, {0xFF, 0x2F, 0x00}});
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    uint32_t at = 0;
    for (const Timed& e : events) {
      Vlq(body, e.tick - at);
      at = e.tick;
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    std::vector<uint8_t> out = {'M', 'T', 'r', 'k'};
    PutBe32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  static void Vlq(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7F;
    while ((v >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(bytes[--n]);
  }
  static void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }

 private:
  struct Timed {
    uint32_t tick;
    int order;  // 0 a note's end, 1 any other event, 2 the track's end
    std::vector<uint8_t> bytes;
  };
  void Add(uint32_t tick, int order, std::initializer_list<uint8_t> bytes) { events_.push_back({tick, order, bytes}); }

  std::vector<Timed> events_;
  uint32_t endTick_ = 0;
};

// The file: format 0 for one track, 1 for more.
inline std::vector<uint8_t> SmfImage(const std::vector<MidiTrack>& tracks, uint16_t division = kMidiDivision) {
  const auto count = static_cast<uint16_t>(tracks.size());
  const uint16_t format = count > 1 ? 1 : 0;
  std::vector<uint8_t> out = {'M',
                              'T',
                              'h',
                              'd',
                              0,
                              0,
                              0,
                              6,
                              static_cast<uint8_t>(format >> 8),
                              static_cast<uint8_t>(format),
                              static_cast<uint8_t>(count >> 8),
                              static_cast<uint8_t>(count),
                              static_cast<uint8_t>(division >> 8),
                              static_cast<uint8_t>(division)};
  for (const MidiTrack& t : tracks) {
    const std::vector<uint8_t> chunk = t.Chunk();
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An RMID file: the SMF in its "data" chunk, after an odd-sized chunk of
// `before` (padded to an even size, as RIFF chunks are).
inline std::vector<uint8_t> RmidImage(const std::vector<uint8_t>& smf, const std::string& before = "") {
  std::vector<uint8_t> body = {'R', 'M', 'I', 'D'};
  if (!before.empty()) {
    body.insert(body.end(), {'I', 'N', 'F', 'O'});
    PutLe32(body, static_cast<uint32_t>(before.size()));
    body.insert(body.end(), before.begin(), before.end());
    if (before.size() % 2 != 0) body.push_back(0);
  }
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  PutLe32(body, static_cast<uint32_t>(smf.size()));
  body.insert(body.end(), smf.begin(), smf.end());
  if (smf.size() % 2 != 0) body.push_back(0);
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  PutLe32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Ticks of `ms` at the tempo of SmfNote (half a second a quarter note).
inline uint32_t MidiTicksOfMs(uint32_t ms) { return ms * 2 * kMidiDivision / 1000; }

// One note of `key` (channel 0, the first instrument) for `noteMs`, and the
// file's end at `lengthMs`.
inline std::vector<uint8_t> SmfNote(uint8_t key, uint32_t noteMs, uint32_t lengthMs, uint8_t velocity = 127) {
  MidiTrack t;
  t.Tempo(0, 500000);
  t.Note(0, MidiTicksOfMs(noteMs), 0, key, velocity);
  t.End(MidiTicksOfMs(lengthMs));
  return SmfImage({t});
}

}  // namespace kiru::fixtures

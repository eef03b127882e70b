// A tiny SoundFont for tests that only need some sound from the MIDI
// player: one preset (bank 0, program 0) whose instrument plays one looped
// sine sample over every key, sounding at once and stopping at once. A few
// kilobytes, loaded in no time, unlike a General MIDI SoundFont.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kiru::fixtures {

namespace soundfont_detail {

// A little-endian field of 2 or 4 bytes.
inline void Le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void Zeros(std::vector<uint8_t>& out, size_t count) { out.resize(out.size() + count, 0); }

inline void Name(std::vector<uint8_t>& out, const char* name, size_t size) {
  const size_t at = out.size();
  out.resize(at + size, 0);
  std::memcpy(out.data() + at, name, std::min(std::strlen(name), size - 1));
}

inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(id, id + 4);
  Le(out, static_cast<uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> List(const char* type, const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body(type, type + 4);
  for (const std::vector<uint8_t>& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return Chunk("LIST", body);
}

// A generator: its operator and amount.
inline void Gen(std::vector<uint8_t>& out, uint16_t op, uint16_t amount) {
  Le(out, op, 2);
  Le(out, amount, 2);
}

}  // namespace soundfont_detail

// The SoundFont file. The sine has `amplitude` (0 to 1) of full scale and
// sounds as 440 Hz at key 69.
inline std::vector<uint8_t> SoundFontTone(double amplitude = 0.8) {
  using namespace soundfont_detail;
  // 44000 Hz puts 100 samples in one period of 440 Hz, so the loop of whole
  // periods joins without a step.
  constexpr uint32_t kRate = 44000;
  constexpr uint32_t kPeriod = 100;
  constexpr uint32_t kFrames = 20 * kPeriod;
  std::vector<uint8_t> smpl;
  for (uint32_t i = 0; i < kFrames; ++i) {
    const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * i / kPeriod);
    Le(smpl, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0))), 2);
  }
  smpl.resize(smpl.size() + 46 * 2, 0);  // the zero samples every sample is followed by

  std::vector<uint8_t> phdr;
  Name(phdr, "tone", 20);
  Le(phdr, 0, 2);  // preset 0
  Le(phdr, 0, 2);  // bank 0
  Le(phdr, 0, 2);  // first bag
  Le(phdr, 0, 4);
  Le(phdr, 0, 4);
  Le(phdr, 0, 4);
  Name(phdr, "EOP", 20);
  Le(phdr, 0, 2);
  Le(phdr, 0, 2);
  Le(phdr, 1, 2);  // bags end
  Zeros(phdr, 12);
  std::vector<uint8_t> pbag;
  Le(pbag, 0, 2);
  Le(pbag, 0, 2);
  Le(pbag, 1, 2);  // generators end
  Le(pbag, 0, 2);
  std::vector<uint8_t> pmod(10, 0);
  std::vector<uint8_t> pgen;
  Gen(pgen, 41, 0);  // instrument 0
  Gen(pgen, 0, 0);
  std::vector<uint8_t> inst;
  Name(inst, "tone", 20);
  Le(inst, 0, 2);
  Name(inst, "EOI", 20);
  Le(inst, 1, 2);
  std::vector<uint8_t> ibag;
  Le(ibag, 0, 2);
  Le(ibag, 0, 2);
  Le(ibag, 2, 2);
  Le(ibag, 0, 2);
  std::vector<uint8_t> imod(10, 0);
  std::vector<uint8_t> igen;
  Gen(igen, 54, 1);  // sample modes: loop while the key is held
  Gen(igen, 53, 0);  // sample 0 (always the zone's last generator)
  Gen(igen, 0, 0);
  std::vector<uint8_t> shdr;
  Name(shdr, "sine", 20);
  Le(shdr, 0, 4);                  // start
  Le(shdr, kFrames, 4);            // end
  Le(shdr, kPeriod, 4);            // loop start
  Le(shdr, kFrames - kPeriod, 4);  // loop end
  Le(shdr, kRate, 4);
  shdr.push_back(69);  // original key
  shdr.push_back(0);   // pitch correction
  Le(shdr, 0, 2);      // link
  Le(shdr, 1, 2);      // mono
  Name(shdr, "EOS", 20);
  Zeros(shdr, 26);

  std::vector<uint8_t> ifil;
  Le(ifil, 2, 2);
  Le(ifil, 1, 2);
  const std::string engine = "EMU8000";
  const std::string name = "kiru tone";
  std::vector<uint8_t> body = {'s', 'f', 'b', 'k'};
  for (const std::vector<uint8_t>& list :
       {List("INFO", {Chunk("ifil", ifil),
                      Chunk("isng", std::vector<uint8_t>(engine.c_str(), engine.c_str() + engine.size() + 1)),
                      Chunk("INAM", std::vector<uint8_t>(name.c_str(), name.c_str() + name.size() + 1))}),
        List("sdta", {Chunk("smpl", smpl)}),
        List("pdta",
             {Chunk("phdr", phdr), Chunk("pbag", pbag), Chunk("pmod", pmod), Chunk("pgen", pgen), Chunk("inst", inst),
              Chunk("ibag", ibag), Chunk("imod", imod), Chunk("igen", igen), Chunk("shdr", shdr)})}) {
    body.insert(body.end(), list.begin(), list.end());
  }
  return Chunk("RIFF", body);
}

}  // namespace kiru::fixtures

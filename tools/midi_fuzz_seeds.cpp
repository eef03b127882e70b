// Writes the seed files of the MIDI fuzz target into a folder (default
// fuzz/corpus): midi_fuzz/ with a one-note file, a file of two tracks and an
// RMID file whose "data" chunk follows an odd-sized chunk.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tools/file_write.h"
#include "tools/midi_writer.h"

namespace fx = kiru::fixtures;

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "fuzz/corpus";
  ::mkdir((root + "/midi_fuzz").c_str(), 0777);
  bool ok = true;
  ok &= kiru::tools::FileWrite(root + "/midi_fuzz/note.mid", fx::SmfNote(60, 100, 200));
  fx::MidiTrack tempo;
  tempo.Tempo(0, 400000);
  fx::MidiTrack notes;
  notes.Program(0, 3, 40);
  notes.Note(0, 240, 3, 64, 90);
  notes.Note(120, 240, 3, 67, 90);
  ok &= kiru::tools::FileWrite(root + "/midi_fuzz/two_tracks.mid", fx::SmfImage({tempo, notes}));
  ok &= kiru::tools::FileWrite(root + "/midi_fuzz/wrapped.rmi", fx::RmidImage(fx::SmfNote(72, 50, 100), "odd"));
  if (!ok) {
    std::fprintf(stderr, "midi_fuzz_seeds: cannot write into %s\n", root.c_str());
    return 1;
  }
  return 0;
}

// Writes the seed files of the save-file fuzz target into a folder (default
// fuzz/corpus/save_fuzz): small save files that still hold every part. The
// engine writes 65536 Flags and Strings; these hold a few, which a reader
// takes as the lengths say. The layer records and script states are the
// engine's own writers' output.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/layer_save.h"
#include "graphics/sprite.h"
#include "script/compiler.h"
#include "script/engine.h"
#include "script/engine_state.h"
#include "tests/support/image_fixtures.h"
#include "tools/file_write.h"

namespace {

using namespace kiru;
using Bytes = std::vector<uint8_t>;

// Builds small save files in memory and writes three variants of them. Seed starts from a zeroed
// 72-byte header and appends the parts behind it, while Put goes back to fill in positions and
// sizes, so a part's place is known only once the parts before it are complete. The positions it
// stores count from the start of the file. Put stores the low 32 bits of its value, low byte
// first, into bytes that must already exist.
void Put(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Returns where the data begins, for the caller to store with Put. The vector may move as it
// grows, so places are kept as offsets, not pointers.
size_t Append(Bytes& b, const void* data, size_t size) {
  const size_t at = b.size();
  const auto* p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + size);
  return at;
}

// A text with its NUL, its pair put at `pairAt` of the record at `record`.
void Text(Bytes& b, size_t pairAt, const std::string& text, size_t extra = 0) {
  // The stored length counts the NUL and the extra zeros: "seed" gives 5, an empty text 1.
  const size_t at = Append(b, text.c_str(), text.size() + 1);
  b.resize(b.size() + extra, 0);
  Put(b, pairAt, at);
  Put(b, pairAt + 4, text.size() + 1 + extra);
}

CompiledScript Compiled(const std::string& text) {
  CompiledScript out;
  CompilerMessageLog log;
  ScriptCompile(text.data(), text.size(), out, log);
  return out;
}

// The two sizes change only what the records claim, not the bytes laid out: with engineHeader 200,
// Seed still reserves 344 bytes.
struct SeedOptions {
  bool byName = false;
  uint32_t engineHeader = 344;
  uint32_t layerRecord = 280;
};

Bytes Seed(const SeedOptions& o) {
  Bytes b(72, 0);
  const char magic[8] = {'K', 'i', 'r', 'u', ' ', ' ', 0, 0};
  std::copy(magic, magic + 8, b.begin());
  Put(b, 8, 72);
  Text(b, 16, "seed");
  Text(b, 24, "index");
  Text(b, 64, "title");
  test::BmpSpec bmp;
  bmp.width = 2;
  bmp.height = 2;
  bmp.pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  const Bytes thumbnail = test::BmpEncode(bmp);
  Put(b, 48, Append(b, thumbnail.data(), thumbnail.size()));
  Put(b, 52, thumbnail.size());

  // Start of the engine record; its fields are addressed as e + offset. It is reserved whole
  // first, so that the data it points to lands behind it.
  const size_t e = b.size();
  b.resize(e + 344, 0);
  Put(b, e, o.engineHeader);
  Put(b, e + 8, 10);  // the text window
  const int32_t flags[3] = {7, -1, 65536};
  Put(b, e + 20, Append(b, flags, sizeof flags));
  Put(b, e + 24, sizeof flags);
  // Five bytes: three letters, the written NUL and the literal's own.
  const size_t text = Append(b, "abc\0", 5);
  // Three pairs of position and length; only the last is filled, the first two stay zero.
  Bytes table(3 * 8, 0);
  Put(table, 16, text);
  Put(table, 20, 5);
  Put(b, e + 272, Append(b, table.data(), table.size()));
  Put(b, e + 276, table.size());

  Put(b, e + 28, b.size());
  Put(b, e + 32, 2);
  for (int32_t number : {1, 20}) {
    const size_t r = b.size();
    b.resize(r + 32, 0);
    Put(b, r, 32);
    Put(b, r + 8, static_cast<uint32_t>(number));
    b[r + 12] = 1;
    b[r + 13] = number == 1 ? 1 : 0;
    b[r + 14] = number == 20 ? 1 : 0;
    Put(b, r + 24, 800);
    Text(b, r + 16, number == 1 ? "music.ogg" : "a.ogg\tb.ogg");
    // Stored after the text, so it is the position just past this record and its name. For
    // "music.ogg" that is 32 + 10 = 42 bytes after `r`.
    Put(b, r + 4, b.size());
  }

  LayerList list;
  GraphicLayer* image = LayerCreate(list, 11);
  image->Image.FileName = "image.bmp";
  image->Image.Kind = kSurfaceOpaque;
  image->Visible = 1;
  GraphicLayer* window = LayerCreate(list, 10);
  window->TextRect = {10, 5, 586, 78};
  window->Transmittance = 500;
  auto glyph = std::make_unique<Sprite>();
  glyph->Kind = kSpriteTextGlyph;
  glyph->Text = "ab";
  glyph->Visible = 1;
  LayerSpriteAdd(*window, std::move(glyph));
  auto shown = std::make_unique<Sprite>();
  shown->Kind = kSpriteLayerImage;
  shown->Surface = &image->Image;
  shown->Cells = {{0, 0, 2, 2, 50, 2, 0, 0}, {2, 0, 2, 2, 50, 0, 0, 0}};
  LayerSpriteAdd(*window, std::move(shown));
  Put(b, e + 36, b.size());
  // Must match the number of layers created above.
  Put(b, e + 40, 2);
  for (const GraphicLayer* l = list.Head; l; l = l->Next) {
    const size_t at = b.size();
    LayerSaveWrite(&list, *l, b);
    // Replaces the record's first word after the writer has run, so `at` is taken before the
    // write.
    Put(b, at, o.layerRecord);
  }

  Script bottom;
  bottom.name = "a.krs";
  bottom.compiled = Compiled("Wait(1)\nString[1] = \"x\" + \"y\"\nWait(2)\n");
  bottom.variables.assign(static_cast<size_t>(bottom.compiled.variableCount), ScriptValue{});
  if (!bottom.variables.empty()) bottom.variables[0] = ScriptValue::Text("xy");
  // Puts the script past its first instruction, so the saved state is not that of a fresh start.
  bottom.pc = bottom.compiled.InstructionLength(0);
  Script top;
  top.name = "b.krs";
  top.compiled = Compiled("Wait(3)\n");
  Put(b, e + 44, b.size());
  Put(b, e + 48, 2);
  ScriptStateWrite(bottom, b, o.byName);
  ScriptStateWrite(top, b, o.byName);

  Text(b, e + 76, "snow.png");
  Text(b, e + 292, "voice.ogg");
  Text(b, e + 316, "");
  Text(b, e + 324, "select.cur");
  Put(b, e + 340, 0x7FF);
  Put(b, 32, e);
  // Measures everything since `e`, so all engine data must be appended before this and the history
  // after it.
  Put(b, 36, b.size() - e);

  // One history page of two pieces and its voice.
  const size_t history = b.size();
  // 64 bytes: a count, two pieces of 28 bytes and a last word, which holds the 4 bytes of the
  // voice name that follows.
  Bytes page(4 + 2 * 28 + 4, 0);
  Put(page, 0, 2);
  Put(page, 4 + 4, 3);
  Put(page, 4 + 2 * 28, 4);
  Append(b, page.data(), page.size());
  Append(b, "v.o\0", 4);
  Put(b, 40, history);
  Put(b, 44, b.size() - history);
  Put(b, 56, Append(b, "rollback", 8));
  Put(b, 60, 8);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "fuzz/corpus/save_fuzz";
  ::mkdir(folder.c_str(), 0777);
  bool ok = kiru::tools::FileWrite(folder + "/compact", Seed({}));
  ok &= kiru::tools::FileWrite(folder + "/by_name", Seed({true, 344, 280}));
  // The same layout as "compact", with both record sizes stated smaller.
  ok &= kiru::tools::FileWrite(folder + "/short_records", Seed({false, 200, 160}));
  if (!ok) std::fprintf(stderr, "save_fuzz_seeds: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}

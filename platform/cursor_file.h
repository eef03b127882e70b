// Cursor files as the games ship them, read from memory: still cursors
// (".cur", and icon files, which point at their centre) and animated
// cursors (".ani", a RIFF "ACON" file of cursor frames, display rates and
// a sequence).
//
// A cursor or icon file is a directory of images; the one nearest to 32 x
// 32 pixels (then the one of most colours) is taken. An image is a device-
// independent bitmap of 1, 4, 8, 24 or 32 bits per pixel followed by its
// transparency mask, or a PNG file. A 32-bit image whose alpha is not all
// zero is drawn with that alpha; otherwise a mask bit of 1 makes its pixel
// transparent where the colour is black, and black where it is not (the
// pixels the system would draw inverted).
//
// An animated cursor's "anih" header gives the frame and step counts, the
// default rate (in 1/60 s) and its flags; "rate" gives each step's rate and
// "seq " each step's frame; the frames are the "icon" chunks of the
// LIST "fram", each a whole cursor or icon file. A rate of 0 counts as one.
//
// Every count, size and offset is checked against the bytes given before it
// is used, and the decoded pictures are bounded (images at most 256 x 256,
// at most kCursorFramesMax frames, kCursorStepsMax steps and
// kCursorPixelsMax pixels in all), so that no file makes the parser read
// outside its bytes or allocate much more than it could hold. A file that
// breaks any rule is no cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiru {

inline constexpr int32_t kCursorSideMax = 256;
inline constexpr size_t kCursorFramesMax = 1024;
inline constexpr size_t kCursorStepsMax = 65536;
inline constexpr size_t kCursorPixelsMax = size_t{8} << 20;

struct CursorFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;  // the pixel that points, inside the picture
  int32_t hotY = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top-down, alpha 255 opaque
};

struct CursorStep {
  uint32_t frame = 0;  // index into the frames
  uint32_t ms = 0;     // how long the step shows, at least one 1/60 s
};

struct CursorImage {
  std::vector<CursorFrame> frames;
  // The animation, in order and repeated for ever; empty for a still cursor
  // (which shows frames[0]).
  std::vector<CursorStep> steps;
};

// Parses a cursor file (".cur", ".ico" or ".ani", told apart by their bytes).
// False, with `out` emptied, when the bytes are no cursor.
bool CursorFileParse(const uint8_t* data, size_t size, CursorImage& out);

}  // namespace kiru

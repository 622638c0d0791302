// The eight colour bars both test devices draw (the stand-in's virtual card
// and the fake Windows device), in the byte layouts of their raw formats.
// Plain integers only, so either build compiles it beside its own headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictures {

struct Rgb8 {
  uint8_t r, g, b;
};

// The bar under pixel x of a line `period` pixels wide: white, yellow, cyan,
// green, magenta, red, blue, black, at video levels (16..235).
Rgb8 ColourBarAt(long x, long period);

// BT.601 limited range, as the formats' YUV is read back.
uint8_t LumaOf(Rgb8 c);
int ChromaUOf(Rgb8 c);
int ChromaVOf(Rgb8 c);

// Writes `count` pixels as a row of `fourcc`/`bits` stores them: BGR (24),
// BGRX (32), YUY2 or UYVY pairs with their chroma averaged (16; an odd last
// pixel is left out), one grey byte each for 8-bit grey. Returns the bytes
// written, or 0 for a layout it has no row form for.
size_t PackPixels(uint32_t fourcc, int bits, const Rgb8* pixels, size_t count, uint8_t* out);

// The bars over a whole frame of `length` bytes: RGB (bottom-up when height
// is positive) and packed YUV rows `stride` bytes apart, NV12 and I420 as
// planes of `width` luma bytes a row, grey one byte a pixel. Returns false,
// leaving the frame as it was, for a format it does not draw or a frame too
// short for it.
bool DrawColourBars(uint8_t* frame, size_t length, uint32_t fourcc, int bits, int32_t width, int32_t height,
                    size_t stride);

}  // namespace pictures

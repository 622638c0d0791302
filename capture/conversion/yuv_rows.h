// Row kernels for the conversions that are plain arithmetic on 8-bit YUV:
// luma to full-range gray, and packed 4:2:2 (YUY2, UYVY, YVYU) to BGR or RGB
// in one pass. Each has a scalar form, which defines the result, and vector
// forms (SSE2 on every x86-64, AVX2 where the processor has it) that give
// the same bytes. The widest the processor runs is chosen once, at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yuv_rows {

enum class Path { kScalar, kSse2, kAvx2 };

// The widest path this processor runs, within the limit below.
Path ChosenPath();
// Caps the paths the kernels may choose (tests force the narrower ones);
// kAvx2 lifts the cap. Process-wide.
void LimitPath(Path widest);

// Where Y, U and V lie in each 4-byte pair of pixels.
enum class Packing { kYuy2, kUyvy, kYvyu };

// ((y - 16) * 298 + 128) >> 8, clamped: limited-range luma to full range.
void ExpandLuma(const uint8_t* src, uint8_t* dst, size_t count, Path path = ChosenPath());
// The full-range luma of `width` packed 4:2:2 pixels.
void PackedToGray(Packing packing, const uint8_t* src, uint8_t* dst, size_t width, Path path = ChosenPath());
// `width` packed 4:2:2 pixels to 3 bytes each, B first when `bgr`, else R.
// BT.601 limited range, 6 fraction bits. An odd width's last pixel uses its
// pair's chroma, as the row holds it.
void PackedToRgb(Packing packing, bool bgr, const uint8_t* src, uint8_t* dst, size_t width,
                 Path path = ChosenPath());

}  // namespace yuv_rows

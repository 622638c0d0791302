/*
 * Pins the row converters down in three layers. Noise rows must give the same bytes on each vector
 * path as on the scalar one, the scalar one must agree with floating-point BT.601 over all Y, U
 * and V, and whole frames must come out alike under each cap. The cap set by LimitPath is shared
 * by the whole process, so the fixture lifts it again after each test.
 */
#include "capture/conversion/yuv_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "capture/conversion/frame_conversion.h"

namespace {

using yuv_rows::Packing;
using yuv_rows::Path;

// A linear congruential generator, so a failing row comes back identical on the next run. The top
// byte is used because the low bits of such a generator repeat after short periods.
std::vector<uint8_t> Noise(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 7;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// The vector paths this processor runs, narrowest first.
std::vector<Path> VectorPaths() {
  std::vector<Path> paths;
  // Lifts any cap first, so that ChosenPath reports what the processor supports. The comparison
  // below relies on Path's values rising with the width of the registers; where only scalar code
  // exists the list is empty.
  yuv_rows::LimitPath(Path::kAvx2);
  for (Path p : {Path::kSse2, Path::kAvx2})
    if (static_cast<int>(p) <= static_cast<int>(yuv_rows::ChosenPath())) paths.push_back(p);
  return paths;
}

const char* NameOf(Path p) { return p == Path::kAvx2 ? "AVX2" : p == Path::kSse2 ? "SSE2" : "scalar"; }

// Widths that end in every tail of every path's step (8, 16, 32 pixels), odd
// ones included; the rows sit at odd addresses, after a guard.
const size_t kWidths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 95, 127, 641};

class YuvRowsTest : public ::testing::Test {
 protected:
  void TearDown() override { yuv_rows::LimitPath(Path::kAvx2); }
};

TEST_F(YuvRowsTest, VectorPathsGiveTheScalarBytesAtEveryWidth) {
  const Packing packings[] = {Packing::kYuy2, Packing::kUyvy, Packing::kYvyu};
  unsigned seed = 1;
  for (Path path : VectorPaths()) {
    for (Packing packing : packings) {
      for (size_t width : kWidths) {
        SCOPED_TRACE(std::string(NameOf(path)) + " packing " + std::to_string(static_cast<int>(packing)) +
                     " width " + std::to_string(width));
        // An odd width still needs its last pair whole, as that pixel takes U and V from it: width
        // 3 reads 2 pairs, 8 bytes, after the guard byte.
        const std::vector<uint8_t> row = Noise(1 + (width + 1) / 2 * 4, seed++);
        const uint8_t* src = row.data() + 1;
        for (int kind = 0; kind < 3; ++kind) {
          const size_t bytes = width * (kind == 2 ? 1 : 3);
          // One byte past the row shows a write beyond it.
          std::vector<uint8_t> expected(bytes + 2, 0xA5), got(bytes + 2, 0xA5);
          if (kind == 2) {
            yuv_rows::PackedToGray(packing, src, expected.data() + 1, width, Path::kScalar);
            yuv_rows::PackedToGray(packing, src, got.data() + 1, width, path);
          } else {
            yuv_rows::PackedToRgb(packing, kind == 0, src, expected.data() + 1, width, Path::kScalar);
            yuv_rows::PackedToRgb(packing, kind == 0, src, got.data() + 1, width, path);
          }
          // Compares the guard bytes at both ends too, so a write outside the row fails here.
          EXPECT_EQ(expected, got) << (kind == 0 ? "BGR" : kind == 1 ? "RGB" : "gray");
        }
      }
      const std::vector<uint8_t> plane = Noise(1000, seed++);
      for (size_t count : kWidths) {
        // Reading starts at index 1, so a count equal to the plane's size would run one byte past
        // its end.
        if (count >= plane.size()) continue;
        std::vector<uint8_t> expected(count + 2, 0x5A), got(count + 2, 0x5A);
        yuv_rows::ExpandLuma(plane.data() + 1, expected.data() + 1, count, Path::kScalar);
        yuv_rows::ExpandLuma(plane.data() + 1, got.data() + 1, count, path);
        EXPECT_EQ(expected, got) << NameOf(path) << " luma of " << count;
      }
    }
  }
}

// The scalar path defines the result: every Y, U and V within a level of the
// BT.601 formula, and gray exactly the integer expansion scripts rely on.
TEST_F(YuvRowsTest, TheScalarArithmeticHoldsForEveryValue) {
  auto level = [](double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); };
  std::vector<uint8_t> row(256 * 2), out(256 * 3);
  int worst = 0;
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      for (int y = 0; y < 256; y += 2) {
        // One row holds all 256 lumas in 128 pairs, so each U and V combination takes one call. As
        // y is even, its pair starts at y / 2 * 4 = y * 2: y = 6 is pair 3, byte 12.
        uint8_t* pair = &row[y * 2];
        pair[0] = static_cast<uint8_t>(y);
        pair[1] = static_cast<uint8_t>(u);
        pair[2] = static_cast<uint8_t>(y + 1);
        pair[3] = static_cast<uint8_t>(v);
      }
      yuv_rows::PackedToRgb(Packing::kYuy2, false, row.data(), out.data(), 256, Path::kScalar);
      for (int y = 0; y < 256; ++y) {
        // 1.164383 is 255 / 219, which stretches luma 16 to 235 over 0 to 255.
        const double c = 1.164383 * (y - 16), d = u - 128.0, e = v - 128.0;
        const uint8_t* p = &out[y * 3];
        worst = std::max({worst, std::abs(p[0] - level(c + 1.596027 * e)),
                          std::abs(p[1] - level(c - 0.391762 * d - 0.812968 * e)),
                          std::abs(p[2] - level(c + 2.017232 * d))});
      }
    }
  }
  // Asserted once on the worst error, as an expectation for each of some 50 million channel values
  // would be far too slow.
  EXPECT_LE(worst, 1);
  std::vector<uint8_t> luma(256), gray(256);
  for (int y = 0; y < 256; ++y) luma[y] = static_cast<uint8_t>(y);
  yuv_rows::ExpandLuma(luma.data(), gray.data(), 256, Path::kScalar);
  for (int y = 0; y < 256; ++y) EXPECT_EQ(std::max(0, std::min(255, ((y - 16) * 298 + 128) >> 8)), gray[y]) << y;
}

// With the wider paths capped, a whole frame converts through the narrower
// one, to the same bytes.
TEST_F(YuvRowsTest, CappingThePathConvertsFramesThroughTheBaselineAlike) {
  yuv_rows::LimitPath(Path::kScalar);
  EXPECT_EQ(Path::kScalar, yuv_rows::ChosenPath());
  yuv_rows::LimitPath(Path::kSse2);
  // At most SSE2, not exactly: a build without vector code answers scalar here.
  EXPECT_LE(static_cast<int>(yuv_rows::ChosenPath()), static_cast<int>(Path::kSse2));
  yuv_rows::LimitPath(Path::kAvx2);
  const Path widest = yuv_rows::ChosenPath();

  const struct {
    const char* fourcc;
    int bits;
  } formats[] = {{"YUY2", 16}, {"UYVY", 16}, {"YVYU", 16}, {"NV12", 12}, {"I420", 12}};
  for (const auto& f : formats) {
    VideoFormat format;
    // 333 pixels exercise each tail of the packed RGB path: 20 AVX2 steps of 16, one SSE2 step of
    // 8, then 5 scalar pixels.
    format.width = 333;
    format.height = 37;
    format.bitsPerPixel = f.bits;
    format.fourCC = static_cast<int32_t>(f.fourcc[0] | f.fourcc[1] << 8 | f.fourcc[2] << 16 |
                                         static_cast<uint32_t>(f.fourcc[3]) << 24);
    // 672 bytes a row cover the 334 * 2 = 668 of a packed row; the 12-bit formats need less.
    const std::vector<uint8_t> frame = Noise(336 * 2 * 37, 99);
    for (PixelOrder order : {PixelOrder::kBgr, PixelOrder::kRgb, PixelOrder::kGray}) {
      SCOPED_TRACE(std::string(f.fourcc) + " order " + std::to_string(static_cast<int>(order)));
      std::vector<std::vector<uint8_t>> outs;
      for (Path cap : {Path::kScalar, Path::kSse2, Path::kAvx2}) {
        // ConvertFrame takes no path, so the cap has to be in place before the call. Where AVX2 is
        // missing, the last round repeats the one before.
        yuv_rows::LimitPath(cap);
        outs.emplace_back(ConvertedFrameSize(format, order));
        ConvertFrame(format, frame.data(), frame.size(), order, outs.back().data());
      }
      EXPECT_EQ(outs[0], outs[1]);
      EXPECT_EQ(outs[0], outs[2]) << "widest path " << NameOf(widest);
    }
  }
}

}  // namespace

/*
 * Draws the bars into small frames and reads single pixels back to check each supported layout,
 * then confirms that refused requests change nothing. YuvAt finds a pixel's luma and chroma with
 * its own offset arithmetic, so a layout mistake in the drawing code is not repeated in the check.
 * Expected colours, luma and chroma do come from the library's own functions, so these tests prove
 * placement rather than the conversion formulas.
 */
#include "platform/pictures/colour_bars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pictures {
namespace {

// The array of five takes exactly four letters and the terminator; a literal of another length
// does not compile.
constexpr uint32_t Fourcc(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
         static_cast<uint32_t>(s[3]) << 24;
}

// Each bar is four pixels wide, and four rows give the planar formats two chroma rows.
constexpr int32_t kWidth = 32, kRows = 4;

// The luma and chroma bytes a frame holds for pixel x of row y.
struct Sample {
  int y, u, v;
};

Sample YuvAt(const std::vector<uint8_t>& f, uint32_t fourcc, size_t stride, int x, int row) {
  const size_t luma = static_cast<size_t>(kWidth) * kRows, half = kWidth / 2;
  if (fourcc == Fourcc("YUY2")) {
    // Two pixels share four bytes: x = 5 starts at byte 8 of its row and, being the second of its
    // pair, has its luma at p[2].
    const uint8_t* p = f.data() + row * stride + x / 2 * 4;
    return {p[x % 2 * 2], p[1], p[3]};
  }
  if (fourcc == Fourcc("UYVY")) {
    const uint8_t* p = f.data() + row * stride + x / 2 * 4;
    return {p[x % 2 * 2 + 1], p[0], p[2]};
  }
  const int y = f[row * kWidth + x];
  if (fourcc == Fourcc("NV12")) {
    // Interleaved pairs make a chroma row as wide as a luma row, but there is one for every two
    // rows of luma.
    const uint8_t* c = f.data() + luma + row / 2 * kWidth + x / 2 * 2;
    return {y, c[0], c[1]};
  }
  // For x = 5 in row 3 this is 128 + 16 + 2 = 146, and V lies one 32-byte plane further on, at
  // 178.
  const size_t at = luma + row / 2 * half + x / 2;
  return {y, f[at], f[at + half * (kRows / 2)]};
}

TEST(ColourBarsTest, EveryLayoutShowsEachBarAcrossItsWholeHeight) {
  struct Case {
    const char* name;
    uint32_t fourcc;
    int bits;
    int32_t height;
    size_t stride, length;
  };
  const Case cases[] = {
      {"RGB24 bottom-up, padded rows", 0, 24, kRows, 100, 100 * kRows},
      {"RGB24 top-down", 0, 24, -kRows, 96, 96 * kRows},
      {"RGB32", 0, 32, kRows, 128, 128 * kRows},
      {"YUY2", Fourcc("YUY2"), 16, kRows, 64, 64 * kRows},
      {"UYVY, padded rows", Fourcc("UYVY"), 16, kRows, 68, 68 * kRows},
      {"NV12", Fourcc("NV12"), 12, kRows, 0, kWidth * kRows * 3 / 2},
      {"I420", Fourcc("I420"), 12, kRows, 0, kWidth * kRows * 3 / 2},
      {"GREY", Fourcc("GREY"), 8, kRows, 32, 32 * kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler differs from the zero expected in padding and in the fourth RGB32 byte, so a
    // skipped write there is caught.
    std::vector<uint8_t> frame(c.length, 0xAA);
    ASSERT_TRUE(DrawColourBars(frame.data(), frame.size(), c.fourcc, c.bits, kWidth, c.height, c.stride));
    for (int bar = 0; bar < 8; ++bar) {
      // The second pixel of each bar, such as x = 5 for bar 1, shares its chroma with x = 4 of the
      // same bar, so the averaged value equals the bar's own.
      const int x = bar * kWidth / 8 + 1;
      const Rgb8 want = ColourBarAt(x, kWidth);
      for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE(testing::Message() << "bar " << bar << ", row " << row);
        if (c.fourcc == 0) {
          const uint8_t* p = frame.data() + row * c.stride + x * (c.bits / 8);
          EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{want.b, want.g, want.r}));
          if (c.bits == 32) {
            EXPECT_EQ(p[3], 0);
          }
        } else if (c.bits == 8) {
          // Grey is spelled out because the library's helper for it is local to its source file.
          EXPECT_EQ(frame[row * c.stride + x], (77 * want.r + 150 * want.g + 29 * want.b + 128) >> 8);
        } else {
          const Sample s = YuvAt(frame, c.fourcc, c.stride, x, row);
          EXPECT_EQ(s.y, LumaOf(want));
          EXPECT_EQ(s.u, ChromaUOf(want));
          EXPECT_EQ(s.v, ChromaVOf(want));
        }
      }
    }
    // Padding past a row's pixels is cleared, not left as it was.
    if (c.stride > static_cast<size_t>(kWidth) * c.bits / 8) {
      // This is the last padding byte of the first row; planar cases pass a stride of 0 and never
      // get here.
      EXPECT_EQ(frame[c.stride - 1], 0);
    }
  }
}

TEST(ColourBarsTest, LeavesAFrameAloneWhenItCannotDrawIt) {
  struct Case {
    const char* name;
    uint32_t fourcc;
    int bits;
    int32_t width, height;
    size_t stride, length;
  };
  // The odd-width case keeps a buffer long enough for the full 32 pixels, so its width alone
  // causes the refusal.
  const Case cases[] = {
      {"a frame a byte short", 0, 24, kWidth, kRows, 96, 96 * kRows - 1},
      {"rows narrower than their pixels", 0, 24, kWidth, kRows, 95, 96 * kRows},
      {"planar, a byte short", Fourcc("I420"), 12, kWidth, kRows, 0, kWidth * kRows * 3 / 2 - 1},
      {"planar, odd width", Fourcc("NV12"), 12, kWidth - 1, kRows, 0, kWidth * kRows * 3 / 2},
      {"a compressed format", Fourcc("MJPG"), 24, kWidth, kRows, 96, 96 * kRows},
      {"RGB of 16 bits", 0, 16, kWidth, kRows, 64, 64 * kRows},
      {"no rows", 0, 24, kWidth, 0, 96, 96},
      {"no width", 0, 24, 0, kRows, 96, 96 * kRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame(c.length, 0xAA);
    EXPECT_FALSE(DrawColourBars(frame.data(), frame.size(), c.fourcc, c.bits, c.width, c.height, c.stride));
    // Comparing the whole buffer also catches a call that writes some rows before returning false.
    EXPECT_EQ(frame, std::vector<uint8_t>(c.length, 0xAA));
  }
}

}  // namespace
}  // namespace pictures

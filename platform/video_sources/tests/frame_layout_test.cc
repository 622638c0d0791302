// How a device's rows map onto the media type's, for every layout a camera
// path hands on.
#include "platform/video_sources/frame_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using standin::FrameLayout;
using standin::FrameLayoutOf;
using standin::MediaTypeFrameLayout;
using standin::RepackFrame;

// Apart from kRgb these are FourCCs, with the first character in the low byte: 0x32595559 reads
// 0x59 'Y', 0x55 'U', 0x59 'Y', 0x32 '2'. RGB has code 0, so the bit count has to tell RGB24 from
// RGB32.
constexpr uint32_t kRgb = 0, kYUY2 = 0x32595559, kNV12 = 0x3231564E, kI420 = 0x30323449, kMJPG = 0x47504A4D;
constexpr uint32_t kY800 = 0x30303859;

// A stride of 0 stands for tightly packed rows. deviceSpan counts a whole stride for each row,
// while deviceBytes stops at the last picture byte: YUY2 padded to 1344 spans 1344 * 480 = 645120
// bytes but needs 1344 * 479 + 1280 = 645056.
TEST(FrameLayoutTest, TheDevicesStrideAgainstTheMediaTypesRows) {
  struct Case {
    const char* what;
    uint32_t fourcc;
    int bits;
    uint32_t width, height, stride;
    bool fits, same;
    size_t planes, deviceSpan, deviceBytes, typeBytes;
  } cases[] = {
      {"YUY2 with no padding", kYUY2, 16, 640, 480, 0, true, true, 1, 640 * 2 * 480, 640 * 2 * 480, 640 * 2 * 480},
      {"YUY2 at its own stride", kYUY2, 16, 640, 480, 1280, true, true, 1, 1280 * 480, 1280 * 480, 1280 * 480},
      {"YUY2 padded", kYUY2, 16, 640, 480, 1344, true, false, 1, 1344 * 480, 1344 * 479 + 1280, 1280 * 480},
      {"YUY2 rows too short", kYUY2, 16, 640, 480, 1276, false, false, 0, 0, 0, 0},
      {"RGB32 padded", kRgb, 32, 160, 120, 704, true, false, 1, 704 * 120, 704 * 119 + 640, 640 * 120},
      // Packed 3-byte rows against DIB rows of whole DWORDs.
      {"RGB24 packed, 322 wide", kRgb, 24, 322, 240, 0, true, false, 1, 966 * 240, 966 * 240, 968 * 240},
      {"RGB24 at DIB rows", kRgb, 24, 322, 240, 968, true, true, 1, 968 * 240, 968 * 239 + 966, 968 * 240},
      {"RGB24 rows too short", kRgb, 24, 322, 240, 964, false, false, 0, 0, 0, 0},
      {"gray padded", kY800, 8, 322, 2, 384, true, false, 1, 768, 384 + 322, 644},
      // The chroma rows follow the luma plane: NV12's at its stride, I420's at half.
      {"NV12 padded", kNV12, 12, 320, 240, 384, true, false, 2, 384 * 360, 384 * 359 + 320, 320 * 360},
      {"I420 padded", kI420, 12, 320, 240, 384, true, false, 3, 384 * 240 + 2 * 192 * 120,
       384 * 240 + 192 * 120 + 192 * 119 + 160, 320 * 360},
      {"I420 rows too short", kI420, 12, 320, 240, 318, false, false, 0, 0, 0, 0},
      {"MJPG: as it comes", kMJPG, 24, 1280, 720, 4096, true, true, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameLayout layout;
    ASSERT_EQ(FrameLayoutOf(c.fourcc, c.bits, c.width, c.height, c.stride, &layout), c.fits);
    // A refused layout has nothing more to compare, so the zeros in those cases are fillers.
    if (!c.fits) continue;
    EXPECT_EQ(layout.Same(), c.same);
    EXPECT_EQ(layout.planeCount, c.planes);
    EXPECT_EQ(layout.deviceSpan, c.deviceSpan);
    EXPECT_EQ(layout.deviceBytes, c.deviceBytes);
    EXPECT_EQ(layout.typeBytes, c.typeBytes);
  }
}

TEST(FrameLayoutTest, TheMediaTypesOwnLayoutCopiesNothing) {
  // Odd 4:2:0 sizes too, whose chroma rows are longer than half the luma's.
  for (uint32_t fourcc : {kYUY2, kNV12, kI420, kY800}) {
    SCOPED_TRACE(std::to_string(fourcc));
    // The bit count has to suit the format: 16 for packed YUY2, 8 for gray and 12 for the two
    // 4:2:0 formats.
    FrameLayout layout = MediaTypeFrameLayout(fourcc, fourcc == kYUY2 ? 16 : fourcc == kY800 ? 8 : 12, 321, 241);
    EXPECT_TRUE(layout.Same());
    EXPECT_EQ(layout.deviceSpan, layout.typeBytes);
  }
  // Odd sizes round the chroma up: (321 + 1) / 2 = 161 bytes by 121 rows. That makes 77361 + 2 *
  // 19481 = 116323 bytes, more than 12 bits a pixel would give.
  EXPECT_EQ(MediaTypeFrameLayout(kI420, 12, 321, 241).typeBytes, 321u * 241 + 2 * 161 * 121);
  // 322 pixels take 966 bytes, which a DIB row rounds up to 968.
  EXPECT_EQ(MediaTypeFrameLayout(kRgb, 24, 322, 2).typeBytes, 968u * 2);
  EXPECT_EQ(MediaTypeFrameLayout(kMJPG, 24, 640, 480).planeCount, 0u);
}

TEST(FrameLayoutTest, RepackingKeepsEachRowAndClearsTheTypesPadding) {
  // RGB24, 2 pixels wide: 6 bytes a row, 10 apart on the device, 8 in a DIB.
  FrameLayout rgb;
  ASSERT_TRUE(FrameLayoutOf(kRgb, 24, 2, 2, 10, &rgb));
  const std::vector<uint8_t> device = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  // RepackFrame gets bare pointers, so the test first makes sure that the source holds all the
  // bytes the layout reads. Here that is 10 + 6 = 16 of the 18 listed.
  ASSERT_GE(device.size(), rgb.deviceBytes);
  // The 0xAA fill shows that the zeros expected at the end of each row were written by RepackFrame
  // and were not there before.
  std::vector<uint8_t> type(rgb.typeBytes, 0xAA);
  RepackFrame(rgb, device.data(), type.data());
  EXPECT_EQ(type, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));

  // I420, 4x2 at stride 6: chroma rows of 2 bytes, 3 apart.
  FrameLayout i420;
  ASSERT_TRUE(FrameLayoutOf(kI420, 12, 4, 2, 6, &i420));
  // Two luma rows of 6, one U row of 3 and a last V row cut to its 2 picture bytes: 12 + 3 + 2 =
  // 17 bytes, with no padding after the end.
  const std::vector<uint8_t> planar = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE, 9, 10, 0xEE, 11, 12};
  ASSERT_GE(planar.size(), i420.deviceBytes);
  std::vector<uint8_t> packed(i420.typeBytes);
  RepackFrame(i420, planar.data(), packed.data());
  EXPECT_EQ(packed, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

}  // namespace

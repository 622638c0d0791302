// The card's adjustment of a drawn frame: only picture bytes change, never a
// row's padding, and formats it does not know are left alone.
#include <gtest/gtest.h>

#include <vector>

#include "platform/video_sources/virtual_card/picture_adjustment.h"
#include "platform/emulation/graph/media_type.h"

namespace {

using standin::AdjustPicture;
using standin::FrameFormat;
using standin::PictureAdjustment;

FrameFormat FormatOf(LONG width, LONG height, int bits, DWORD fourcc) {
  FrameFormat f;
  f.width = width;
  f.height = height;
  f.bits = bits;
  f.fourcc = fourcc;
  return f;
}

PictureAdjustment Brighter(int by) {
  PictureAdjustment a;
  a.brightness = by;
  return a;
}

struct LayoutCase {
  const char* name;
  FrameFormat format;
  int pictureBytesPerRow;
  // Picture bytes that brightness leaves alone: every `skipStep` bytes from
  // `skipPhase` (none for a step of 0).
  int skipStep;
  int skipPhase;
};

class AdjustLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AdjustLayoutTest, BrightnessTouchesPictureBytesOnly) {
  const LayoutCase& c = GetParam();
  const long stride = standin::FrameStride(c.format.width, c.format.bits, c.format.fourcc);
  const long rows = c.format.height < 0 ? -c.format.height : c.format.height;
  std::vector<BYTE> frame(static_cast<size_t>(stride * rows), 100);
  AdjustPicture(frame.data(), c.format, stride, Brighter(10));
  for (long y = 0; y < rows; ++y)
    for (long x = 0; x < stride; ++x) {
      bool picture = x < c.pictureBytesPerRow;
      bool adjusted = picture && !(c.skipStep > 0 && x % c.skipStep == c.skipPhase);
      ASSERT_EQ(frame[static_cast<size_t>(y * stride + x)], adjusted ? 110 : 100) << "row " << y << " byte " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AdjustLayoutTest,
    ::testing::Values(LayoutCase{"RGB24Padded", FormatOf(3, 2, 24, BI_RGB), 9, 0, 0},
                      LayoutCase{"RGB24TopDown", FormatOf(4, -2, 24, BI_RGB), 12, 0, 0},
                      // The fourth byte of RGB32 is not a colour.
                      LayoutCase{"RGB32", FormatOf(3, 2, 32, BI_RGB), 12, 4, 3},
                      // Brightness is luma's; the chroma bytes stay.
                      LayoutCase{"YUY2", FormatOf(4, 2, 16, standin::kFourccYUY2), 8, 2, 1},
                      LayoutCase{"Unknown", FormatOf(4, 2, 8, 0x3231564e), 0, 0, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(AdjustPicture, BlurKeepsAFlatPictureAndSoftensAnEdge) {
  const FrameFormat f = FormatOf(8, 1, 24, BI_RGB);
  PictureAdjustment blur;
  blur.blurRadius = 2;
  std::vector<BYTE> flat(24, 77);
  AdjustPicture(flat.data(), f, 24, blur);
  EXPECT_EQ(flat, std::vector<BYTE>(24, 77));

  std::vector<BYTE> edge(24, 0);
  for (size_t i = 12; i < 24; ++i) edge[i] = 240;  // dark left half, light right half
  AdjustPicture(edge.data(), f, 24, blur);
  EXPECT_EQ(edge[0], 0);
  EXPECT_EQ(edge[21], 240);
  EXPECT_GT(edge[9], 0) << "light bleeds into the dark side";
  EXPECT_LT(edge[12], 240) << "dark bleeds into the light side";
  // Each colour blurs with its own kind only.
  EXPECT_EQ(edge[9], edge[10]);
  EXPECT_EQ(edge[10], edge[11]);
}

TEST(AdjustPicture, ARadiusWiderThanThePictureAveragesIt) {
  const FrameFormat f = FormatOf(2, 2, 24, BI_RGB);
  PictureAdjustment blur;
  blur.blurRadius = 6;
  std::vector<BYTE> frame = {0, 0, 0, 40, 40, 40, 0, 0, 80, 80, 80, 80, 80, 80, 0, 0};
  AdjustPicture(frame.data(), f, 8, blur);
  for (size_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < 6; ++x) EXPECT_EQ(frame[y * 8 + x], 50) << y << "," << x;
  EXPECT_EQ(frame[6], 0);  // padding
}

}  // namespace

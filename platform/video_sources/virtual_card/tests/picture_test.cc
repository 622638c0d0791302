/*
 * Checks the test picture at two levels. The first tests draw straight into a buffer with
 * TestPicture and look at bytes whose offsets follow from the pixel format, covering packed,
 * planar, JPEG and RGB layouts. The last two run the whole card graph and compare the frames its
 * callback kept, to show that the routed input and the frame number reach the drawing. Offsets
 * near the bottom left are used where the counter in the top right must not interfere.
 */
#include "platform/video_sources/virtual_card/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/video_sources/virtual_card/tests/card_fixture.h"
#include "platform/emulation/graph/media_type.h"

namespace filters_test {
namespace {

using standin::FrameFormat;
using standin::Pattern;
using standin::TestPicture;

// Builds a new picture for each call, so results depend on the arguments alone. The length Draw
// returns is dropped; the vector keeps its full FrameLength size, with zeros after a shorter
// frame.
std::vector<BYTE> Drawn(const FrameFormat& format, Pattern pattern, uint64_t frame) {
  TestPicture picture(format, pattern);
  std::vector<BYTE> bytes(static_cast<size_t>(picture.FrameLength()));
  picture.Draw(bytes.data(), frame);
  return bytes;
}

TEST(PictureTest, Yuy2IsPackedLumaChromaLumaChroma) {
  FrameFormat format{64, 48, 16, standin::kFourccYUY2, 0};
  std::vector<BYTE> frame = Drawn(format, Pattern::ColourBars, 0);
  ASSERT_EQ(frame.size(), 64u * 2 * 48);
  // Bottom left is far from the counter: the first bar, near white (Y high,
  // U and V near the neutral 128).
  const BYTE* pair = &frame[(47 * 64) * 2];
  // The four bytes are Y, U, Y, V for two neighbouring pixels; both lie in the same bar, so their
  // lumas match.
  EXPECT_GT(pair[0], 200);
  EXPECT_NEAR(pair[1], 128, 3);
  EXPECT_EQ(pair[2], pair[0]);
  EXPECT_NEAR(pair[3], 128, 3);
  // The sixth bar is red: V well above neutral, U below.
  const BYTE* red = &frame[(47 * 64 + 5 * 8) * 2];
  // Eight bars over 64 pixels are 8 pixels wide, so the sixth starts at pixel 40. Being even, that
  // is the start of a pair, and the U and V offsets hold as above.
  EXPECT_GT(red[3], 200);
  EXPECT_LT(red[1], 128);
}

TEST(PictureTest, UyvyIsYuy2WithLumaAndChromaSwapped) {
  std::vector<BYTE> yuy2 = Drawn({64, 48, 16, standin::kFourccYUY2, 0}, Pattern::ColourBars, 2);
  std::vector<BYTE> uyvy = Drawn({64, 48, 16, standin::kFourccUYVY, 0}, Pattern::ColourBars, 2);
  ASSERT_EQ(yuy2.size(), uyvy.size());
  for (size_t i = 0; i + 1 < yuy2.size(); i += 2) {
    ASSERT_EQ(yuy2[i], uyvy[i + 1]) << i;
    ASSERT_EQ(yuy2[i + 1], uyvy[i]) << i;
  }
}

TEST(PictureTest, Nv12AndI420HoldTheSamePlanes) {
  const LONG w = 64, h = 48;
  // Both formats are drawn for the same frame number, since the pattern scrolls and the counter
  // changes.
  std::vector<BYTE> nv12 = Drawn({w, h, 12, standin::kFourccNV12, 0}, Pattern::ColourBars, 4);
  std::vector<BYTE> i420 = Drawn({w, h, 12, standin::kFourccI420, 0}, Pattern::ColourBars, 4);
  ASSERT_EQ(nv12.size(), static_cast<size_t>(w * h * 3 / 2));
  ASSERT_EQ(nv12.size(), i420.size());
  EXPECT_TRUE(std::equal(nv12.begin(), nv12.begin() + w * h, i420.begin()));  // luma
  const size_t quarter = w * h / 4;
  // For 64 by 48 the luma takes 3072 bytes and a chroma plane 768. Sample 5 is then at 3082 and
  // 3083 in NV12, but at 3077 and 3845 in I420.
  for (size_t i = 0; i < quarter; ++i) {
    ASSERT_EQ(nv12[w * h + 2 * i], i420[w * h + i]) << i;                // U
    ASSERT_EQ(nv12[w * h + 2 * i + 1], i420[w * h + quarter + i]) << i;  // V
  }
  // The first bar is near white: high luma, neutral chroma.
  EXPECT_GT(i420[(h - 1) * w], 200);
  EXPECT_NEAR(i420[w * h], 128, 3);
}

TEST(PictureTest, MjpgFramesAreWholeJpegsShorterThanTheFrame) {
  const FrameFormat format{640, 480, 24, standin::kFourccMJPG, 0};
  TestPicture picture(format, Pattern::Checkerboard);
  std::vector<BYTE> frame(static_cast<size_t>(picture.FrameLength()));
  const long first = picture.Draw(frame.data(), 0);
  ASSERT_GT(first, 4);
  // The buffer is sized for the most a frame may take, so the real length comes from Draw's return
  // value.
  EXPECT_LT(first, picture.FrameLength() / 4);
  EXPECT_EQ(frame[0], 0xFF);  // start of image
  EXPECT_EQ(frame[1], 0xD8);
  // The end marker is looked for at the returned length, which shows that the length covers the
  // JPEG exactly.
  EXPECT_EQ(frame[first - 2], 0xFF);  // end of image
  EXPECT_EQ(frame[first - 1], 0xD9);
  // The next Draw reuses the buffer, so the first frame is copied out before it is overwritten.
  std::vector<BYTE> kept(frame.begin(), frame.begin() + first);
  const long second = picture.Draw(frame.data(), 1);
  EXPECT_NE(kept, std::vector<BYTE>(frame.begin(), frame.begin() + second));  // the counter moved
}

TEST(PictureTest, PositiveHeightRgbIsBottomUp) {
  // The counter's black box sits at the top right of the picture, which is the
  // end of the buffer for a bottom-up DIB and its start when top-down.
  const LONG w = 640, h = 480;
  // 1920 bytes is already a multiple of 4, so the rows have no padding to account for.
  const size_t stride = w * 3;
  const size_t topRightPixel = (w - 40) * 3;
  std::vector<BYTE> bottomUp = Drawn({w, h, 24, BI_RGB, 0}, Pattern::Plain, 0);
  std::vector<BYTE> topDown = Drawn({w, -h, 24, BI_RGB, 0}, Pattern::Plain, 0);
  auto blackAt = [](const std::vector<BYTE>& f, size_t offset) {
    return f[offset] == 0 && f[offset + 1] == 0 && f[offset + 2] == 0;
  };
  size_t row = 6;  // inside the box, between digit rows' margins
  EXPECT_TRUE(blackAt(topDown, row * stride + topRightPixel));
  // Row 6 from the top is row 473 of the buffer when the rows are stored bottom-up.
  EXPECT_TRUE(blackAt(bottomUp, (h - 1 - row) * stride + topRightPixel));
  // The same offset as in the top-down frame now falls near the bottom of the picture, outside the
  // box.
  EXPECT_FALSE(blackAt(bottomUp, row * stride + topRightPixel));
}

TEST(PictureTest, FramesDifferAndRoutesLookDifferent) {
  FrameFormat format{320, 240, 32, BI_RGB, 0};
  EXPECT_NE(Drawn(format, Pattern::ColourBars, 0), Drawn(format, Pattern::ColourBars, 1));
  std::vector<std::vector<BYTE>> byPattern;
  for (Pattern p : {Pattern::Plain, Pattern::ColourBars, Pattern::Checkerboard, Pattern::Stripes}) {
    // One frame number for all four, so the counter is the same and a difference must come from
    // the pattern.
    byPattern.push_back(Drawn(format, p, 7));
  }
  for (size_t i = 0; i < byPattern.size(); ++i) {
    for (size_t j = i + 1; j < byPattern.size(); ++j) EXPECT_NE(byPattern[i], byPattern[j]) << i << " " << j;
  }
}

TEST(PictureTest, OddLayoutsFillTheWholeFrame) {
  // Covers a padded RGB row (33 pixels are 99 bytes in a stride of 100), odd sizes for formats
  // that share chroma between pixels, and a format of 0 bits.
  for (FrameFormat format : {FrameFormat{33, 7, 24, BI_RGB, 0}, FrameFormat{17, 5, 12, 0x30323449, 0},
                             FrameFormat{3, 3, 16, standin::kFourccYUY2, 0}, FrameFormat{16, 16, 0, BI_RGB, 0}}) {
    TestPicture picture(format, Pattern::Checkerboard);
    EXPECT_EQ(picture.FrameLength(), standin::FrameLength(format.width, format.height, format.bits, format.fourcc));
    // The 16 extra bytes are a guard: Draw must leave their 0x5A as it is.
    std::vector<BYTE> frame(static_cast<size_t>(picture.FrameLength()) + 16, 0x5A);
    picture.Draw(frame.data(), 3);
    for (size_t i = frame.size() - 16; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0x5A) << "wrote past the frame";
  }
}

using PictureRouteTest = CardTest;

TEST_F(PictureRouteTest, TheRoutedInputChangesWhatTheCardDraws) {
  // Without movement or a changing counter, frames from two runs can differ through the route
  // alone.
  device.picture = ORVEL_PICTURE_STATIC;
  device.caps = {device.caps[3]};  // 320x240 RGB24
  std::vector<std::vector<BYTE>> pictures;
  for (long input : {0, 1, 2}) {
    SCOPED_TRACE(input);
    // A fresh callback for each input keeps the frames of one run apart from the next. It must
    // exist before Open, which hands it to the grabber.
    callback = RecordingCallback::Create();
    callback->keepFrames = true;
    Open();
    // Routed before connecting, because the pattern's rows are prepared once per connection.
    ASSERT_EQ(crossbar->Route(0, input), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    Run();
    ASSERT_TRUE(callback->WaitForBuffers(2));
    // Stops the source, which joins its streaming thread, so no frame arrives while the kept ones
    // are taken.
    Close();
    std::vector<ComPtr<ISampleMemory>> frames = callback->TakeKept();
    ASSERT_GE(frames.size(), 2u);
    const BYTE* a = frames[0]->Data();
    const BYTE* b = frames.back()->Data();
    EXPECT_EQ(std::vector<BYTE>(a, a + frames[0]->Length()), std::vector<BYTE>(b, b + frames.back()->Length()))
        << "a static picture is the same in every frame";
    pictures.emplace_back(a, a + frames[0]->Length());
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[1], pictures[2]);
}

TEST_F(PictureRouteTest, MovingPictureChangesFromFrameToFrame) {
  device.caps = {device.caps[3]};
  callback->keepFrames = true;
  OpenAndConnect();
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(2));
  Stop();
  std::vector<ComPtr<ISampleMemory>> frames = callback->TakeKept();
  ASSERT_GE(frames.size(), 2u);
  // Two frames in a row are compared, so the picture must change at each step and not just over a
  // longer run.
  EXPECT_NE(std::vector<BYTE>(frames[0]->Data(), frames[0]->Data() + frames[0]->Length()),
            std::vector<BYTE>(frames[1]->Data(), frames[1]->Data() + frames[1]->Length()));
}

}  // namespace
}  // namespace filters_test

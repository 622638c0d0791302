// What the virtual capture card draws: a test pattern chosen by the routed
// crossbar input, scrolling from frame to frame, with the frame number in big
// digits in the top right corner. Rows are prepared once per connection, so a
// frame costs a memcpy per row and a few small rectangles. Planar YUV (NV12,
// I420) and MJPG are drawn as RGB first, then converted or JPEG-encoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pictures/colour_bars.h"
#include "platform/emulation/graph/strmif.h"

namespace standin {

// The frame geometry of a connection.
struct FrameFormat {
  LONG width = 0;
  LONG height = 0;  // positive: bottom-up RGB; negative: top-down
  int bits = 0;
  DWORD fourcc = BI_RGB;
  REFERENCE_TIME avgTimePerFrame = 0;
};

// From a VideoInfo or VideoInfo2 type; all zero for anything else.
FrameFormat FrameFormatOf(const AM_MEDIA_TYPE& mt);

enum class Pattern {
  Plain,         // no crossbar, or nothing routed: a grey ramp
  ColourBars,    // Composite
  Checkerboard,  // S-Video
  Stripes,       // Tuner: noise-like grey stripes
};

// The pattern for the connector routed to the decoder (a PhysicalConnectorType
// code), or Plain for none (-1).
Pattern PatternForConnector(int32_t connectorType);

using Rgb = pictures::Rgb8;

class TestPicture {
 public:
  TestPicture(const FrameFormat& format, Pattern pattern);
  ~TestPicture();
  TestPicture(const TestPicture&) = delete;
  TestPicture& operator=(const TestPicture&) = delete;

  long Stride() const { return stride_; }
  // The most a frame takes (MJPG frames are shorter).
  long FrameLength() const { return frameLength_; }
  // Writes the whole frame for `frameNumber` into `frame` (FrameLength bytes)
  // and returns its length. One thread at a time.
  long Draw(BYTE* frame, uint64_t frameNumber);

 private:
  enum class Layout { Rgb24, Rgb32, Yuy2, Uyvy, Nv12, I420, Mjpg, Raw };
  struct JpegEncoder;

  long DrawFromRgb(BYTE* frame, uint64_t frameNumber);

  void BuildLines(Pattern pattern);
  std::vector<BYTE> Encode(const std::vector<Rgb>& pixels) const;
  int LineFor(LONG y) const;
  BYTE* RowAt(BYTE* frame, LONG y) const;
  void FillRect(BYTE* frame, LONG x0, LONG y0, LONG x1, LONG y1, const std::vector<BYTE>& group) const;
  void DrawCounter(BYTE* frame, uint64_t frameNumber) const;

  FrameFormat format_;
  Layout layout_;
  LONG rows_;
  long stride_;
  long frameLength_;
  long rowBytes_;         // picture bytes per row (the rest of the stride is padding)
  int bytesPerGroup_;     // bytes of the smallest pixel unit (a YUY2 pair, one RGB pixel, one raw byte)
  int pixelsPerGroup_;
  long periodGroups_;     // horizontal period of the pattern, in groups
  int rowsPerLine_;       // consecutive rows that share a line
  std::vector<std::vector<BYTE>> lines_;  // each rowBytes_ + one period long
  std::vector<BYTE> white_, black_;       // one group of each colour

  // NV12, I420 and MJPG: the picture drawn top-down in RGB24, then converted.
  std::unique_ptr<TestPicture> rgb_;
  std::vector<BYTE> rgbFrame_;
  std::vector<BYTE> i420_;  // NV12's planes before interleaving
  std::unique_ptr<JpegEncoder> jpeg_;
};

}  // namespace standin

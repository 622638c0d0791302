#include "platform/video_sources/virtual_card/picture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "libyuv/convert.h"
#include "libyuv/convert_from.h"
#include "platform/emulation/graph/media_type.h"

namespace standin {
namespace {

constexpr int kCounterDigits = 6;

// Segments a..g of a seven-segment digit, as bits 0..6.
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
// Each segment's rectangle in a 4 x 7 cell: x0, y0, x1, y1.
constexpr int kSegmentRects[7][4] = {
    {0, 0, 4, 1}, {3, 0, 4, 4}, {3, 3, 4, 7}, {0, 6, 4, 7}, {0, 3, 1, 7}, {0, 0, 1, 4}, {0, 3, 4, 4},
};

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

}  // namespace

// A compressor and a buffer big enough for any JPEG of the picture, made once
// per connection.
struct TestPicture::JpegEncoder {
  tjhandle handle = nullptr;
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
  JpegEncoder(int width, int height) : handle(tjInitCompress()) {
    if (!handle) throw std::bad_alloc();
    capacity = tjBufSize(width, height, TJSAMP_422);
    buffer = tjAlloc(static_cast<int>(capacity));
    if (!buffer) {
      tjDestroy(handle);
      throw std::bad_alloc();
    }
  }
  ~JpegEncoder() {
    tjFree(buffer);
    tjDestroy(handle);
  }
};

FrameFormat FrameFormatOf(const AM_MEDIA_TYPE& mt) {
  FrameFormat format;
  const BITMAPINFOHEADER* bmi = nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    bmi = &vih->bmiHeader;
    format.avgTimePerFrame = vih->AvgTimePerFrame;
  } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    bmi = &vih->bmiHeader;
    format.avgTimePerFrame = vih->AvgTimePerFrame;
  }
  if (bmi) {
    format.width = bmi->biWidth;
    format.height = bmi->biHeight;
    format.bits = bmi->biBitCount;
    format.fourcc = bmi->biCompression;
  }
  return format;
}

Pattern PatternForConnector(int32_t connectorType) {
  switch (connectorType) {
    case PhysConn_Video_Composite:
      return Pattern::ColourBars;
    case PhysConn_Video_SVideo:
      return Pattern::Checkerboard;
    case PhysConn_Video_Tuner:
      return Pattern::Stripes;
    default:
      return Pattern::Plain;
  }
}

TestPicture::TestPicture(const FrameFormat& format, Pattern pattern) : format_(format) {
  if (format.fourcc == BI_RGB && format.bits == 24) {
    layout_ = Layout::Rgb24;
  } else if (format.fourcc == BI_RGB && format.bits == 32) {
    layout_ = Layout::Rgb32;
  } else if (format.fourcc == kFourccYUY2 && format.bits == 16) {
    layout_ = Layout::Yuy2;
  } else if (format.fourcc == kFourccUYVY && format.bits == 16) {
    layout_ = Layout::Uyvy;
  } else if (format.fourcc == kFourccNV12 && format.bits == 12) {
    layout_ = Layout::Nv12;
  } else if (format.fourcc == kFourccI420 && format.bits == 12) {
    layout_ = Layout::I420;
  } else if (format.fourcc == kFourccMJPG) {
    layout_ = Layout::Mjpg;
  } else {
    layout_ = Layout::Raw;
  }
  rows_ = static_cast<LONG>(std::min<int64_t>(Magnitude(format.height), INT32_MAX));
  stride_ = FrameStride(format.width, format.bits, format.fourcc);
  frameLength_ = standin::FrameLength(format.width, format.height, format.bits, format.fourcc);
  switch (layout_) {
    case Layout::Rgb24:
      bytesPerGroup_ = 3, pixelsPerGroup_ = 1, rowBytes_ = format.width * 3L;
      break;
    case Layout::Rgb32:
      bytesPerGroup_ = 4, pixelsPerGroup_ = 1, rowBytes_ = format.width * 4L;
      break;
    case Layout::Yuy2:
    case Layout::Uyvy:
      bytesPerGroup_ = 4, pixelsPerGroup_ = 2, rowBytes_ = stride_;
      break;
    case Layout::Nv12:
    case Layout::I420:
    case Layout::Mjpg:
    case Layout::Raw:
      bytesPerGroup_ = 1, pixelsPerGroup_ = 1, rowBytes_ = stride_;
      break;
  }
  rowsPerLine_ = 1;
  periodGroups_ = 1;
  const int64_t pixels = static_cast<int64_t>(format.width) * rows_;
  const int64_t chroma = static_cast<int64_t>((format.width + 1) / 2) * ((rows_ + 1) / 2);
  const bool fromRgb = layout_ == Layout::Nv12 || layout_ == Layout::I420 || layout_ == Layout::Mjpg;
  // A planar size its frame cannot hold (odd sizes past DWORD rounding) is drawn raw.
  if (fromRgb && (format.width <= 0 || rows_ <= 0 || pixels > INT32_MAX / 4 ||
                  (layout_ != Layout::Mjpg && pixels + 2 * chroma > frameLength_)))
    layout_ = Layout::Raw;
  if (frameLength_ <= 0) return;
  if (layout_ == Layout::Nv12 || layout_ == Layout::I420 || layout_ == Layout::Mjpg) {
    FrameFormat rgb = format;
    rgb.height = -rows_;
    rgb.bits = 24;
    rgb.fourcc = BI_RGB;
    rgb_.reset(new TestPicture(rgb, pattern));
    rgbFrame_.resize(static_cast<size_t>(rgb_->FrameLength()));
    if (layout_ == Layout::Nv12) i420_.resize(static_cast<size_t>(pixels + 2 * chroma));
    if (layout_ == Layout::Mjpg) jpeg_.reset(new JpegEncoder(format.width, rows_));
    return;
  }
  BuildLines(pattern);
}

TestPicture::~TestPicture() = default;

std::vector<BYTE> TestPicture::Encode(const std::vector<Rgb>& pixels) const {
  std::vector<BYTE> out;
  switch (layout_) {
    case Layout::Rgb24:
    case Layout::Rgb32:
    case Layout::Yuy2:
    case Layout::Uyvy:
      out.resize(pixels.size() * 4);
      out.resize(pictures::PackPixels(format_.fourcc, format_.bits, pixels.data(), pixels.size(), out.data()));
      break;
    default:
      for (Rgb c : pixels) out.push_back(c.g);
      break;
  }
  return out;
}

void TestPicture::BuildLines(Pattern pattern) {
  const LONG width = std::max<LONG>(format_.width, 1);
  long periodPixels = width;
  int lineCount = 1;
  LONG square = std::max<LONG>(8, width / 16) & ~1L;
  switch (pattern) {
    case Pattern::Checkerboard:
      periodPixels = 2 * square;
      lineCount = 2;
      rowsPerLine_ = square;
      break;
    case Pattern::Stripes:
      lineCount = 8;
      rowsPerLine_ = 3;
      break;
    default:
      break;
  }
  if (layout_ == Layout::Raw) periodPixels = 256;
  periodGroups_ = (periodPixels + pixelsPerGroup_ - 1) / pixelsPerGroup_;
  long groups = (rowBytes_ + bytesPerGroup_ - 1) / bytesPerGroup_ + periodGroups_;
  long pixelCount = groups * pixelsPerGroup_;

  std::vector<Rgb> pixels(static_cast<size_t>(pixelCount));
  for (int line = 0; line < lineCount; ++line) {
    for (long x = 0; x < pixelCount; ++x) {
      long px = x % periodPixels;
      Rgb c{};
      if (layout_ == Layout::Raw) {
        c = {0, static_cast<BYTE>(px), 0};
      } else {
        switch (pattern) {
          case Pattern::ColourBars:
            c = pictures::ColourBarAt(px, periodPixels);
            break;
          case Pattern::Checkerboard: {
            bool light = ((px / square) + line) % 2 == 0;
            c = light ? Rgb{200, 200, 200} : Rgb{40, 40, 90};
            break;
          }
          case Pattern::Stripes: {
            BYTE v = static_cast<BYTE>(Hash(static_cast<uint32_t>(px / 4) * 8 + line) & 0xFF);
            c = {v, v, v};
            break;
          }
          case Pattern::Plain: {
            BYTE v = static_cast<BYTE>(px * 255 / periodPixels);
            c = {v, v, v};
            break;
          }
        }
      }
      pixels[static_cast<size_t>(x)] = c;
    }
    lines_.push_back(Encode(pixels));
  }
  white_ = Encode(std::vector<Rgb>(static_cast<size_t>(pixelsPerGroup_), Rgb{255, 255, 255}));
  black_ = Encode(std::vector<Rgb>(static_cast<size_t>(pixelsPerGroup_), Rgb{0, 0, 0}));
}

int TestPicture::LineFor(LONG y) const {
  int count = static_cast<int>(lines_.size());
  if (count == 2) return (y / rowsPerLine_) % 2;
  if (count > 2) return static_cast<int>(Hash(static_cast<uint32_t>(y / rowsPerLine_)) % count);
  return 0;
}

BYTE* TestPicture::RowAt(BYTE* frame, LONG y) const {
  // RGB with a positive height is a bottom-up DIB: the first row in memory is
  // the bottom of the picture. YUV is always top-down.
  bool bottomUp = (layout_ == Layout::Rgb24 || layout_ == Layout::Rgb32 || layout_ == Layout::Raw) && format_.height > 0;
  LONG memoryRow = bottomUp ? rows_ - 1 - y : y;
  return frame + static_cast<size_t>(memoryRow) * static_cast<size_t>(stride_);
}

void TestPicture::FillRect(BYTE* frame, LONG x0, LONG y0, LONG x1, LONG y1, const std::vector<BYTE>& group) const {
  long g0 = std::max<long>(0, x0 / pixelsPerGroup_);
  long g1 = (x1 + pixelsPerGroup_ - 1) / pixelsPerGroup_;
  y0 = std::max<LONG>(0, y0);
  y1 = std::min<LONG>(rows_, y1);
  for (LONG y = y0; y < y1; ++y) {
    BYTE* row = RowAt(frame, y);
    for (long g = g0; g < g1 && (g + 1) * bytesPerGroup_ <= rowBytes_; ++g) {
      std::memcpy(row + g * bytesPerGroup_, group.data(), static_cast<size_t>(bytesPerGroup_));
    }
  }
}

void TestPicture::DrawCounter(BYTE* frame, uint64_t frameNumber) const {
  const LONG cellUnits = 6;
  const LONG boxUnits = kCounterDigits * cellUnits + 1;
  LONG unit = std::min<LONG>(format_.width / (boxUnits * 4), rows_ / 54);
  if (unit < 1) return;
  LONG boxX = format_.width - (boxUnits + 1) * unit;
  LONG boxY = unit;
  FillRect(frame, boxX, boxY, boxX + boxUnits * unit, boxY + 9 * unit, black_);
  uint64_t n = frameNumber;
  for (int d = kCounterDigits - 1; d >= 0; --d, n /= 10) {
    uint8_t segments = kDigitSegments[n % 10];
    LONG cellX = boxX + unit + d * cellUnits * unit;
    LONG cellY = boxY + unit;
    for (int s = 0; s < 7; ++s) {
      if (!(segments & (1 << s))) continue;
      const int* r = kSegmentRects[s];
      FillRect(frame, cellX + r[0] * unit, cellY + r[1] * unit, cellX + r[2] * unit, cellY + r[3] * unit, white_);
    }
  }
}

long TestPicture::DrawFromRgb(BYTE* frame, uint64_t frameNumber) {
  rgb_->Draw(rgbFrame_.data(), frameNumber);
  const int w = format_.width, h = static_cast<int>(rows_), halfW = (w + 1) / 2;
  const int rgbStride = static_cast<int>(rgb_->Stride());
  const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(halfW) * ((h + 1) / 2);
  switch (layout_) {
    case Layout::I420:
      libyuv::RGB24ToI420(rgbFrame_.data(), rgbStride, frame, w, frame + luma, halfW, frame + luma + chroma, halfW, w,
                          h);
      return frameLength_;
    case Layout::Nv12: {
      BYTE* planes = i420_.data();
      libyuv::RGB24ToI420(rgbFrame_.data(), rgbStride, planes, w, planes + luma, halfW, planes + luma + chroma, halfW,
                          w, h);
      libyuv::I420ToNV12(planes, w, planes + luma, halfW, planes + luma + chroma, halfW, frame, w, frame + luma,
                         halfW * 2, w, h);
      return frameLength_;
    }
    default: {  // MJPG
      unsigned char* out = jpeg_->buffer;
      unsigned long size = jpeg_->capacity;
      if (tjCompress2(jpeg_->handle, rgbFrame_.data(), w, rgbStride, h, TJPF_BGR, &out, &size, TJSAMP_422, 85,
                      TJFLAG_NOREALLOC) != 0)
        return 0;
      // A test picture compresses far below its frame's length; should one
      // not, the frame is cut, as a device's would be.
      const long length = std::min<long>(frameLength_, static_cast<long>(size));
      std::memcpy(frame, out, static_cast<size_t>(length));
      return length;
    }
  }
}

long TestPicture::Draw(BYTE* frame, uint64_t frameNumber) {
  if (frameLength_ <= 0) return 0;
  if (rgb_) return DrawFromRgb(frame, frameNumber);
  if (lines_.empty()) return frameLength_;
  long speed = std::max<long>(1, periodGroups_ / 64);
  size_t offset = static_cast<size_t>((frameNumber * speed) % periodGroups_) * bytesPerGroup_;
  for (LONG y = 0; y < rows_; ++y) {
    BYTE* row = RowAt(frame, y);
    std::memcpy(row, lines_[LineFor(y)].data() + offset, static_cast<size_t>(rowBytes_));
    if (stride_ > rowBytes_) std::memset(row + rowBytes_, 0, static_cast<size_t>(stride_ - rowBytes_));
  }
  if (layout_ != Layout::Raw) DrawCounter(frame, frameNumber);
  return frameLength_;
}

}  // namespace standin

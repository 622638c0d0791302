/*
 * Checks EncodeJpeg from the outside: synthetic frames go in, TurboJPEG decodes what comes out,
 * and the pixels are held against what ConvertFrame makes of the same frame. Cases() lays out the
 * planes, SmoothFrame fills them, Decode brings the JPEG back to RGB and MeanDifference scores the
 * two pictures. Further tests compare sizes at two qualities, decode odd dimensions and match
 * refusal texts, which MessageOf turns from exceptions into strings.
 */
#include "capture/conversion/jpeg_encoding.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/conversion/frame_conversion.h"
#include "capture/conversion/tests/fourcc.h"

namespace {

constexpr int kWidth = 64, kRows = 48;

// One plane of a frame: `rows` rows of `rowBytes` bytes, `stride` apart.
struct Plane {
  size_t rows, rowBytes, stride;
};

struct Case {
  const char* name;
  VideoFormat format;
  std::vector<Plane> planes;
};

// Row size rounded up to whole 32-bit words: 64 pixels of 24 bits are 1536 bits, 48 words, 192
// bytes; 33 pixels would take 100 bytes for 99 of data.
size_t Dib(int bits) { return (static_cast<size_t>(kWidth) * bits + 31) / 32 * 4; }

const size_t kHalfW = kWidth / 2, kHalfH = kRows / 2;

std::vector<Case> Cases() {
  const Plane luma{kRows, kWidth, kWidth};
  const Plane half{kHalfH, kHalfW, kHalfW};
  // A negative height marks a top-down RGB frame. QualityTradesSizeForFidelity picks its frame by
  // position, so new formats belong at the end.
  return {
      {"RGB24 bottom-up", {kWidth, kRows, 24, 0}, {{kRows, kWidth * 3, Dib(24)}}},
      {"RGB24 top-down", {kWidth, -kRows, 24, 0}, {{kRows, kWidth * 3, Dib(24)}}},
      {"RGB32 bottom-up", {kWidth, kRows, 32, 0}, {{kRows, kWidth * 4, Dib(32)}}},
      {"RGB32 top-down", {kWidth, -kRows, 32, 0}, {{kRows, kWidth * 4, Dib(32)}}},
      {"YUY2", {kWidth, kRows, 16, Fourcc("YUY2")}, {{kRows, kWidth * 2, Dib(16)}}},
      {"YVYU", {kWidth, kRows, 16, Fourcc("YVYU")}, {{kRows, kWidth * 2, Dib(16)}}},
      {"UYVY", {kWidth, kRows, 16, Fourcc("UYVY")}, {{kRows, kWidth * 2, Dib(16)}}},
      {"NV12", {kWidth, kRows, 12, Fourcc("NV12")}, {luma, {kHalfH, kWidth, kWidth}}},
      {"NV21", {kWidth, kRows, 12, Fourcc("NV21")}, {luma, {kHalfH, kWidth, kWidth}}},
      {"I420", {kWidth, kRows, 12, Fourcc("I420")}, {luma, half, half}},
      {"YV12", {kWidth, kRows, 12, Fourcc("YV12")}, {luma, half, half}},
      {"GREY", {kWidth, kRows, 8, Fourcc("GREY")}, {luma}},
  };
}

// A smooth picture, so JPEG keeps it close: each plane's bytes ramp across
// and down, differently per plane, so a swapped plane or flipped row order
// shows.
std::vector<unsigned char> SmoothFrame(const Case& c) {
  std::vector<unsigned char> frame;
  int planeIndex = 0;
  for (const Plane& p : c.planes) {
    const size_t start = frame.size();
    frame.resize(start + p.rows * p.stride);
    // Planes 0 and 1 rise from 70 and plane 2 falls from 170, so exchanged I420 chroma planes
    // differ. The ramps stay within a byte: at most 70 + 90 + 60 = 220, at least 170 - 50 - 40 =
    // 80, which also keeps the unsigned subtraction from wrapping.
    for (size_t y = 0; y < p.rows; ++y)
      for (size_t x = 0; x < p.rowBytes; ++x)
        frame[start + y * p.stride + x] = static_cast<unsigned char>(
            planeIndex == 2 ? 170 - x * 50 / p.rowBytes - y * 40 / p.rows
                            : 70 + x * (60 + 30 * planeIndex) / p.rowBytes + y * 60 / p.rows);
    ++planeIndex;
  }
  return frame;
}

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};

// The JPEG decoded to RGB rows, with its size and subsampling.
struct Decoded {
  // Starts at -1 because 0 is TJSAMP_444, which a header that failed to parse must not seem to
  // report.
  int width = 0, height = 0, subsampling = -1;
  std::vector<unsigned char> rgb;
};

Decoded Decode(const JpegBytes& jpeg) {
  std::unique_ptr<void, TurboJpegDestroy> handle(tjInitDecompress());
  tjhandle tj = static_cast<tjhandle>(handle.get());
  Decoded d;
  int colourspace = 0;
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void; after a
  // failure Decode carries on with whatever sizes it has.
  EXPECT_EQ(tjDecompressHeader3(tj, jpeg.data, jpeg.size, &d.width, &d.height, &d.subsampling, &colourspace),
            0);
  d.rgb.resize(static_cast<size_t>(d.width) * d.height * 3);
  // Pitch 0 means rows packed tightly at width * 3 bytes, which is how the buffer was sized.
  EXPECT_EQ(tjDecompress2(tj, jpeg.data, jpeg.size, d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  return d;
}

// Both pictures should be of one length, as the sum stops at the shorter and the divisor is the
// first one's size. An empty first picture gives 0 / 0, a NaN that fails EXPECT_LT.
double MeanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

std::string MessageOf(const VideoFormat& format, const std::vector<unsigned char>& frame) {
  try {
    EncodeJpeg(format, frame.data(), frame.size(), 90);
  } catch (const IVideoCapture::Exception& failure) {
    return failure.message;
  }
  // Matches none of the expected messages, so a frame that is wrongly accepted fails the
  // comparison.
  return "(no failure)";
}

// Every format encodes to a 4:2:0 JPEG (gray: one component) that decodes to
// the picture the RGB conversion shows: the planes in their places, rows in
// their order, limited range widened as the conversions read it.
TEST(JpegEncoding, EveryFormatEncodesThePictureTheConversionShows) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> frame = SmoothFrame(c);
    std::vector<unsigned char> expected(ConvertedFrameSize(c.format, PixelOrder::kRgb));
    ConvertFrame(c.format, frame.data(), frame.size(), PixelOrder::kRgb, expected.data());
    const JpegBytes jpeg = EncodeJpeg(c.format, frame.data(), frame.size(), 95);
    // Fatal, because the next two lines index into the data. They look for FF D8, the marker that
    // opens a JPEG.
    ASSERT_GT(jpeg.size, 4u);
    EXPECT_EQ(jpeg.data[0], 0xFF);
    EXPECT_EQ(jpeg.data[1], 0xD8);
    const Decoded decoded = Decode(jpeg);
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kRows);
    EXPECT_EQ(decoded.subsampling, c.format.fourCC == Fourcc("GREY") ? TJSAMP_GRAY : TJSAMP_420);
    EXPECT_LT(MeanDifference(decoded.rgb, expected), 2.0);  // 0.3 to 1.3 here; 3.3 without the widening
  }
}

TEST(JpegEncoding, QualityTradesSizeForFidelity) {
  const Case c = Cases()[4];  // YUY2
  std::vector<unsigned char> frame = SmoothFrame(c);
  // A step of 7 is odd, so it lands on all four byte positions of a YUY2 pair in turn, roughening
  // luma and chroma alike. The smooth ramp alone would leave low quality little to discard.
  for (size_t i = 0; i < frame.size(); i += 7) frame[i] = static_cast<unsigned char>(frame[i] ^ 0x5A);  // detail
  const JpegBytes low = EncodeJpeg(c.format, frame.data(), frame.size(), 10);
  const JpegBytes high = EncodeJpeg(c.format, frame.data(), frame.size(), 100);
  EXPECT_LT(low.size * 2, high.size);
}

TEST(JpegEncoding, OddSizesEncodeWhole) {
  for (const int32_t fourCC : {Fourcc("I420"), Fourcc("NV12"), Fourcc("YUY2"), 0}) {
    // With 4:2:0 a JPEG is coded in blocks of 16x16 pixels, so 33x17 leaves a single real column
    // and row in the last ones. FourCC 0 stands for plain RGB.
    const VideoFormat format{33, 17, fourCC == 0 ? 24 : fourCC == Fourcc("YUY2") ? 16 : 12, fourCC};
    std::vector<unsigned char> frame(64 * 17 * 3, 128);
    const JpegBytes jpeg = EncodeJpeg(format, frame.data(), frame.size(), 90);
    const Decoded decoded = Decode(jpeg);
    EXPECT_EQ(decoded.width, 33);
    EXPECT_EQ(decoded.height, 17);
  }
}

TEST(JpegEncoding, RefusalsNameWhatIsWrong) {
  // 12288 bytes are enough for each size and depth below, so length is the cause of refusal only
  // in the last entry, one byte short of 64 * 48 * 2 = 6144.
  const std::vector<unsigned char> frame(kWidth * kRows * 4, 0x80);
  struct Refusal {
    VideoFormat format;
    size_t frameSize;
    const char* message;
  };
  // The number in parentheses is the FourCC read as a little-endian integer: 'H264' is 0x34363248,
  // or 875967048. Zero width is refused under EncodeJpeg's name, a negative one under
  // ConvertFrame's.
  const Refusal refusals[] = {
      {{kWidth, kRows, 24, Fourcc("MJPG")}, frame.size(), "FrameConversion::EncodeJpeg - MJPG frames are JPEGs already"},
      {{kWidth, kRows, 16, Fourcc("H264")}, frame.size(),
       "FrameConversion::EncodeJpeg - Cannot encode frames of FourCC 'H264' (875967048)"},
      {{kWidth, kRows, 16, 0}, frame.size(),
       "FrameConversion::EncodeJpeg - Cannot encode uncompressed RGB frames of 16 bits per pixel"},
      {{0, kRows, 24, 0}, frame.size(), "FrameConversion::EncodeJpeg - Cannot encode frames of 0x48"},
      {{-4, kRows, 24, 0}, frame.size(), "FrameConversion::ConvertFrame - Cannot convert frames of width -4"},
      {{kWidth, kRows, 16, Fourcc("YUY2")}, kWidth * kRows * 2 - 1,
       "FrameConversion::EncodeJpeg - Frame of 6143 bytes is shorter than the 6144 of its format (64x48 'YUY2' "
       "(844715353))"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(MessageOf(r.format, std::vector<unsigned char>(frame.begin(), frame.begin() + r.frameSize)), r.message);
  }
  EXPECT_TRUE(IsJpegFormat({kWidth, kRows, 24, Fourcc("MJPG")}));
  EXPECT_FALSE(IsJpegFormat({kWidth, kRows, 16, Fourcc("YUY2")}));
}

}  // namespace

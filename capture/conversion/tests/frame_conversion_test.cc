/*
 * Checks the conversions against a second, deliberately plain decoder. Noise fills a raw frame,
 * Decode works out in floating point what each pixel should be, and ConvertFrame's output must
 * stay within the case's tolerance. MJPG is lossy, so its tests encode a known picture with
 * libjpeg-turbo and compare the mean error, or compare two decodings with each other. Failures are
 * compared by their text, which MessageOf takes from the exception.
 */
#include "capture/conversion/frame_conversion.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/conversion/tests/fourcc.h"

namespace {

struct Rgb {
  int r, g, b;
};

// Limits before rounding, so the result is within 0 to 255 even for YUV triples that lie outside
// the RGB cube, which random bytes often produce.
int Clamp(double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// BT.601, limited range, in floating point: what the conversion approximates.
Rgb FromYuv(int y, int u, int v) {
  // With u = v = 128 only the luma term is left: y = 16 gives black, and y = 235 gives 1.164383 x
  // 219, which rounds to 255.
  const double c = 1.164383 * (y - 16), d = u - 128.0, e = v - 128.0;
  return {Clamp(c + 1.596027 * e), Clamp(c - 0.391762 * d - 0.812968 * e), Clamp(c + 2.017232 * d)};
}

// Stretches 16..235 to 0..255: 126 becomes 110 x 255 / 219, rounded to 128. Values below 16 end at
// 0 and those above 235 at 255.
int FullRange(int y) { return Clamp((y - 16) * 255.0 / 219.0); }
// The weights add up to 1, so a pixel with equal channels keeps its level.
int LumaOf(Rgb p) { return Clamp(0.299 * p.r + 0.587 * p.g + 0.114 * p.b); }

// Deterministic bytes that reach every value.
std::vector<unsigned char> Noise(size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    // The unsigned arithmetic wraps by definition, so a seed gives the same bytes on every
    // platform.
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

// The picture a frame shows, pixel by pixel, top row first, decoded from the
// raw bytes the plain way; gray is what a pixel's gray must be.
struct Reference {
  // Both vectors hold one entry per pixel in the same order, so pixel (x, y) is at y * w + x in
  // either.
  std::vector<Rgb> rgb;
  std::vector<int> gray;
};

// A tolerance of 0 fits RGB and gray sources, whose bytes are only moved or repeated; YUV sources
// get 2 levels for the difference between the conversion's arithmetic and the float formula.
struct Case {
  const char* name;
  VideoFormat format;
  size_t frameSize;
  int tolerance;  // levels, for BGR and RGB
};

// For YUV formats this relies on an even width and height: packed rows are taken as w * 2 bytes
// without padding, and chroma planes as w / 2 by h / 2. A case with odd sizes would need rounding
// up here first.
Reference Decode(const Case& c, const std::vector<unsigned char>& f) {
  const int w = c.format.width, h = std::abs(c.format.height);
  Reference ref;
  auto put = [&](Rgb p, int gray) {
    ref.rgb.push_back(p);
    ref.gray.push_back(gray);
  };
  const uint32_t fourcc = static_cast<uint32_t>(c.format.fourCC);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (fourcc == 0) {
        const int bytes = c.format.bitsPerPixel / 8;
        // Rounds the row up to four bytes: 10 pixels of 24 bits are 30 bytes, so the stride is (30
        // + 3) / 4 * 4 = 32.
        const size_t stride = (static_cast<size_t>(w) * bytes + 3) / 4 * 4;
        // A positive height means the bottom row is stored first, so with 6 rows the picture's row
        // 0 is read from stored row 5. Only the uncompressed RGB branch looks at the sign.
        const int row = c.format.height > 0 ? h - 1 - y : y;
        const unsigned char* p = &f[row * stride + x * bytes];
        Rgb px{p[2], p[1], p[0]};
        put(px, LumaOf(px));
      } else if (fourcc == static_cast<uint32_t>(Fourcc("YUY2")) || fourcc == static_cast<uint32_t>(Fourcc("UYVY"))) {
        const bool yuy2 = fourcc == static_cast<uint32_t>(Fourcc("YUY2"));
        // Four bytes serve two pixels. For x = 3 in the first row the pair starts at byte 4, and
        // its second luma is byte 6 in YUY2 or byte 7 in UYVY.
        const unsigned char* pair = &f[y * w * 2 + (x / 2) * 4];
        const int luma = yuy2 ? pair[(x % 2) * 2] : pair[(x % 2) * 2 + 1];
        const int u = yuy2 ? pair[1] : pair[0], v = yuy2 ? pair[3] : pair[2];
        put(FromYuv(luma, u, v), FullRange(luma));
      } else if (fourcc == static_cast<uint32_t>(Fourcc("YVYU"))) {
        const unsigned char* pair = &f[y * w * 2 + (x / 2) * 4];
        const int luma = pair[(x % 2) * 2];
        // Here V is at byte 1 and U at byte 3, so the two are passed the other way round from
        // YUY2.
        put(FromYuv(luma, pair[3], pair[1]), FullRange(luma));
      } else if (fourcc == static_cast<uint32_t>(Fourcc("NV12")) || fourcc == static_cast<uint32_t>(Fourcc("NV21"))) {
        const int luma = f[y * w + x];
        // A chroma row holds w / 2 pairs, hence w bytes, and serves two picture rows. In a 10x6
        // frame pixel (3, 2) finds its pair at 60 + 10 + 2 = 72.
        const unsigned char* uv = &f[w * h + (y / 2) * w + (x / 2) * 2];
        const bool nv12 = fourcc == static_cast<uint32_t>(Fourcc("NV12"));
        put(FromYuv(luma, uv[nv12 ? 0 : 1], uv[nv12 ? 1 : 0]), FullRange(luma));
      } else if (fourcc == static_cast<uint32_t>(Fourcc("I420")) || fourcc == static_cast<uint32_t>(Fourcc("YV12"))) {
        const int luma = f[y * w + x];
        // Size of one chroma plane: 5 x 3 = 15 bytes for 10x6, so the second plane starts at byte
        // 75. I420 stores U first, YV12 V first.
        const size_t quarter = static_cast<size_t>(w / 2) * (h / 2);
        const size_t at = (y / 2) * (w / 2) + x / 2;
        const int first = f[w * h + at], second = f[w * h + quarter + at];
        const bool i420 = fourcc == static_cast<uint32_t>(Fourcc("I420"));
        put(FromYuv(luma, i420 ? first : second, i420 ? second : first), FullRange(luma));
      } else {  // GREY, Y800
        const int g = f[y * w + x];
        // Gray sources count as full range already, so the byte is not stretched as YUV luma is.
        put({g, g, g}, g);
      }
    }
  }
  return ref;
}

VideoFormat Format(int32_t width, int32_t height, int32_t bits, int32_t fourcc) {
  VideoFormat format;
  format.width = width;
  format.height = height;
  format.bitsPerPixel = bits;
  format.fourCC = fourcc;
  return format;
}

// 10 columns: RGB24 rows of 30 bytes, padded to 32.
const Case kCases[] = {
    {"RGB24 bottom-up", Format(10, 6, 24, 0), 32 * 6, 0},
    {"RGB24 top-down", Format(10, -6, 24, 0), 32 * 6, 0},
    {"RGB32 bottom-up", Format(10, 6, 32, 0), 40 * 6, 0},
    {"RGB32 top-down", Format(10, -6, 32, 0), 40 * 6, 0},
    {"YUY2", Format(10, 6, 16, Fourcc("YUY2")), 20 * 6, 2},
    {"YUY2 negative height", Format(10, -6, 16, Fourcc("YUY2")), 20 * 6, 2},
    {"UYVY", Format(10, 6, 16, Fourcc("UYVY")), 20 * 6, 2},
    {"YVYU", Format(10, 6, 16, Fourcc("YVYU")), 20 * 6, 2},
    {"NV12", Format(10, 6, 12, Fourcc("NV12")), 90, 2},
    {"NV21", Format(10, 6, 12, Fourcc("NV21")), 90, 2},
    {"I420", Format(10, 6, 12, Fourcc("I420")), 90, 2},
    {"YV12", Format(10, 6, 12, Fourcc("YV12")), 90, 2},
    {"GREY", Format(10, 6, 8, Fourcc("GREY")), 60, 0},
    {"Y800", Format(10, 6, 8, Fourcc("Y800")), 60, 0},
};

const PixelOrder kOrders[] = {PixelOrder::kBgr, PixelOrder::kRgb, PixelOrder::kGray};
const char* OrderName(PixelOrder order) {
  return order == PixelOrder::kBgr ? "BGR" : order == PixelOrder::kRgb ? "RGB" : "GRAY";
}

TEST(FrameConversionTest, EveryFormatInEveryOrderMatchesThePlainDecoding) {
  unsigned seed = 1;
  for (const Case& c : kCases) {
    // A new seed for each case gives each its own bytes, while a failing case can still be
    // repeated exactly.
    const std::vector<unsigned char> frame = Noise(c.frameSize, seed++);
    const Reference ref = Decode(c, frame);
    for (PixelOrder order : kOrders) {
      SCOPED_TRACE(std::string(c.name) + " to " + OrderName(order));
      const size_t size = ConvertedFrameSize(c.format, order);
      ASSERT_EQ(ref.rgb.size() * BytesPerPixel(order), size);
      // The filler makes a byte that the conversion never wrote likely to show up as a large
      // error, which zeros could hide in dark pixels.
      std::vector<unsigned char> out(size, 0xCD);
      ConvertFrame(c.format, frame.data(), frame.size(), order, out.data());
      int worst = 0;
      for (size_t i = 0; i < ref.rgb.size(); ++i) {
        const Rgb p = ref.rgb[i];
        if (order == PixelOrder::kGray) {
          worst = std::max(worst, std::abs(out[i] - ref.gray[i]));
          continue;
        }
        const unsigned char* q = &out[i * 3];
        // Red and blue are picked by their place in the requested order, so a swapped pair of
        // channels shows up as an error. Green is in the middle either way.
        const int r = order == PixelOrder::kRgb ? q[0] : q[2], b = order == PixelOrder::kRgb ? q[2] : q[0];
        worst = std::max({worst, std::abs(r - p.r), std::abs(q[1] - p.g), std::abs(b - p.b)});
      }
      // Gray may round a level apart from the float formula, even from RGB.
      EXPECT_LE(worst, order == PixelOrder::kGray ? std::max(1, c.tolerance) : c.tolerance);
    }
  }
}

// The output is sized inside the try block because ConvertedFrameSize may throw as well; a test
// thus sees the same kind of text whichever of the two calls refuses.
std::string MessageOf(const VideoFormat& format, const std::vector<unsigned char>& frame) {
  try {
    std::vector<unsigned char> out(ConvertedFrameSize(format, PixelOrder::kBgr));
    ConvertFrame(format, frame.data(), frame.size(), PixelOrder::kBgr, out.data());
  } catch (const IVideoCapture::Exception& e) {
    return e.message;
  }
  return "(no failure)";
}

TEST(FrameConversionTest, FailuresSayWhatCannotBeConverted) {
  // 12288 zero bytes, at least as many as any case below takes. Each case cuts its own length from
  // the front, such as 6143 for a YUY2 frame one byte short.
  const std::vector<unsigned char> frame(64 * 48 * 4);
  struct Failure {
    VideoFormat format;
    size_t frameSize;
    const char* message;
  } failures[] = {
      {Format(64, 48, 16, Fourcc("H264")), frame.size(), "FrameConversion::ConvertFrame - Cannot convert frames of FourCC 'H264' (875967048)"},
      {Format(64, 48, 16, 0x10), frame.size(), "FrameConversion::ConvertFrame - Cannot convert frames of FourCC 16"},
      {Format(64, 48, 16, 0), frame.size(), "FrameConversion::ConvertFrame - Cannot convert uncompressed RGB frames of 16 bits per pixel"},
      {Format(64, 48, 16, Fourcc("YUY2")), 64 * 48 * 2 - 1,
       "FrameConversion::ConvertFrame - Frame of 6143 bytes is shorter than the 6144 of its format (64x48 'YUY2' (844715353))"},
      {Format(64, 48, 24, Fourcc("MJPG")), 0, "FrameConversion::ConvertFrame - MJPG frame is empty"},
  };
  for (const Failure& f : failures) {
    EXPECT_EQ(f.message, MessageOf(f.format, std::vector<unsigned char>(frame.begin(), frame.begin() + f.frameSize)));
  }
  // Only the beginning is compared, since the rest of the message depends on the reason for the
  // decoding failure. The zero bytes are no JPEG, as they lack its start marker.
  EXPECT_EQ(0u, MessageOf(Format(64, 48, 24, Fourcc("MJPG")), frame).find("FrameConversion::ConvertFrame - MJPG frame does not decode: "));
}

TEST(FrameConversionTest, AnEmptyPictureConvertsToNothing) {
  unsigned char untouched = 7;
  EXPECT_EQ(0u, ConvertedFrameSize(Format(0, 0, 24, 0), PixelOrder::kBgr));
  // With no pixels a null frame of length 0 must be accepted, and the output byte must stay as it
  // was.
  ConvertFrame(Format(0, 0, 24, 0), nullptr, 0, PixelOrder::kBgr, &untouched);
  EXPECT_EQ(7, untouched);
}

// A JPEG of a picture with large flat areas, which survive compression.
std::vector<unsigned char> Jpeg(const std::vector<unsigned char>& bgr, int w, int h) {
  tjhandle tj = tjInitCompress();
  // A null pointer and no TJFLAG_NOREALLOC make libjpeg-turbo allocate the output itself, so the
  // buffer has to go back through tjFree once its bytes are copied.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(0, tjCompress2(tj, bgr.data(), w, w * 3, h, TJPF_BGR, &jpeg, &size, TJSAMP_422, 90, 0));
  std::vector<unsigned char> bytes(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return bytes;
}

TEST(FrameConversionTest, MjpgDecodesToThePictureItHolds) {
  const int w = 64, h = 48;
  std::vector<unsigned char> bgr(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &bgr[(y * w + x) * 3];
      // The colour edges lie at column 32 and row 24, both on block boundaries of the 4:2:2
      // encoding (16x8 pixels). Each block is therefore flat, and compression changes it little.
      p[0] = x < w / 2 ? 200 : 30;  // blue left
      p[1] = 90;
      p[2] = y < h / 2 ? 220 : 20;  // red on top
    }
  const std::vector<unsigned char> jpeg = Jpeg(bgr, w, h);
  const VideoFormat format = Format(w, h, 24, Fourcc("MJPG"));
  for (PixelOrder order : kOrders) {
    SCOPED_TRACE(OrderName(order));
    std::vector<unsigned char> out(ConvertedFrameSize(format, order));
    ASSERT_EQ(static_cast<size_t>(w * h * BytesPerPixel(order)), out.size());
    ConvertFrame(format, jpeg.data(), jpeg.size(), order, out.data());
    // Sums the absolute error per pixel, averaged over three channels for colour, and then checks
    // the mean. A single worst pixel would be too strict a measure for a lossy format.
    double error = 0;
    for (int i = 0; i < w * h; ++i) {
      const unsigned char* p = &bgr[i * 3];
      const Rgb want{p[2], p[1], p[0]};
      if (order == PixelOrder::kGray) {
        error += std::abs(out[i] - LumaOf(want));
      } else {
        const unsigned char* q = &out[i * 3];
        const int r = order == PixelOrder::kRgb ? q[0] : q[2], b = order == PixelOrder::kRgb ? q[2] : q[0];
        error += (std::abs(r - want.r) + std::abs(q[1] - want.g) + std::abs(b - want.b)) / 3.0;
      }
    }
    EXPECT_LT(error / (w * h), 4.0);
  }
  // A JPEG of another size than the connected format's.
  EXPECT_EQ("FrameConversion::ConvertFrame - MJPG frame is 64x48, not the format's 32x48", MessageOf(Format(32, 48, 24, Fourcc("MJPG")), jpeg));
}

// Many webcams leave the Huffman tables out of their MJPG frames (the standard
// ones are implied): such frames decode all the same.
TEST(FrameConversionTest, MjpgWithoutHuffmanTablesDecodes) {
  const int w = 64, h = 48;
  std::vector<unsigned char> bgr(w * h * 3);
  // i / 3 % w is the pixel's column, so each row is a gray ramp from 0 to 63 x 4 = 252, which
  // still fits a byte.
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>((i / 3 % w) * 4);
  const std::vector<unsigned char> jpeg = Jpeg(bgr, w, h);
  // Every segment but the tables (DHT, 0xFFC4) up to the scan, then the scan.
  std::vector<unsigned char> stripped(jpeg.begin(), jpeg.begin() + 2);
  // The two bytes of the start marker have no length field and were copied above, so the walk over
  // the segments begins after them.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) {
    // The length is stored high byte first and counts its own two bytes but not the two of the
    // marker, hence the added 2. The loop condition guarantees that all four bytes are there.
    const size_t length = 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    if (jpeg[at + 1] != 0xC4) stripped.insert(stripped.end(), jpeg.begin() + at, jpeg.begin() + at + length);
    at += length;
  }
  // From the scan marker on, everything is copied as it stands: entropy-coded data follows the
  // scan header and cannot be stepped through by segment lengths.
  stripped.insert(stripped.end(), jpeg.begin() + at, jpeg.end());
  // Proves that a table segment was really dropped; without this the comparison below could pass
  // on two identical frames.
  ASSERT_LT(stripped.size(), jpeg.size());
  const VideoFormat format = Format(w, h, 24, Fourcc("MJPG"));
  std::vector<unsigned char> out(ConvertedFrameSize(format, PixelOrder::kBgr)), reference(out.size());
  ConvertFrame(format, stripped.data(), stripped.size(), PixelOrder::kBgr, out.data());
  ConvertFrame(format, jpeg.data(), jpeg.size(), PixelOrder::kBgr, reference.data());
  EXPECT_EQ(reference, out);  // libjpeg-turbo's encoder uses the standard tables
}

TEST(FrameConversionTest, FourccTextNamesPrintableCodesAndNumbersTheRest) {
  EXPECT_EQ("'YUY2' (844715353)", FourccText(Fourcc("YUY2")));
  EXPECT_EQ("0", FourccText(0));
  // All four bytes of -1 are 0xFF and not printable, so only the number appears, read as unsigned.
  EXPECT_EQ("4294967295", FourccText(-1));
}

}  // namespace

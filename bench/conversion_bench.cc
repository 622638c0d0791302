// Frame conversion against the best library or vectorised path doing the
// same work on the same buffer, in alternating rounds, at every size from
// 640x480 to 3840x2160: gray from NV12 and from YUY2 and UYVY, YUY2 and UYVY
// to BGR (libyuv's paths in the same run), and 1080p MJPG to BGR beside
// libjpeg-turbo's decode alone, and 1080p YUY2 to JPEG beside libjpeg-turbo's
// encoders alone on the same frame. Prints medians; the targets are a ratio
// of at most 1.1 to the best floor for the first, 1.3 for MJPG, 1.2 for JPEG.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "capture/conversion/frame_conversion.h"
#include "capture/conversion/jpeg_encoding.h"
#include "capture/conversion/yuv_rows.h"
#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"
#include "libyuv/convert_from_argb.h"
#include "libyuv/planar_functions.h"

namespace {

// Steady clock, so a change to the system time can't bend a figure. The call through std::function
// is timed too, the same for each entry.
double Microseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value because it sorts, which leaves the caller's times in round order.
// Needs at least one value; for an even count it takes the upper of the middle two, so 60 rounds
// give the 31st smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using Work = std::pair<std::string, std::function<void()>>;

// Times ours and each floor in turn, round after round, so a change in the
// machine's load meets them alike. Returns ours over the best floor.
// `bounds` do less than the conversion (a copy alone): shown, never floors.
double Compare(const std::string& what, int rounds, const std::vector<Work>& ours, const std::vector<Work>& floors,
               double target, const std::vector<Work>& bounds = {}) {
  // Floors come first and bounds after them, so an index below floors.size() is a floor. `times`
  // holds ours, then floors, then bounds: with two of ours, floor 0 is times[2].
  std::vector<Work> all = floors;
  all.insert(all.end(), bounds.begin(), bounds.end());
  std::vector<std::vector<double>> times(ours.size() + all.size());
  // One untimed run of each entry, so first touches of the buffers and cold caches stay out of the
  // medians.
  for (const Work& w : ours) w.second();
  for (const Work& w : all) w.second();  // warm
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < ours.size(); ++i) times[i].push_back(Microseconds(ours[i].second));
    for (size_t i = 0; i < all.size(); ++i) times[ours.size() + i].push_back(Microseconds(all[i].second));
  }
  // Only the first entry of `ours` goes into the ratio; later ones, such as the forced SSE2 run,
  // are just printed.
  const double mine = Median(times[0]);
  double best = 0;
  size_t bestAt = 0;
  // Bounds are left out of this search. The first floor seeds `best`, so `floors` must not be
  // empty: `best` would stay 0 and be divided by below. On a tie the earlier floor keeps the mark.
  for (size_t i = 0; i < floors.size(); ++i) {
    const double t = Median(times[ours.size() + i]);
    if (i == 0 || t < best) best = t, bestAt = i;
  }
  std::printf("%s (median of %d)\n", what.c_str(), rounds);
  for (size_t i = 0; i < ours.size(); ++i)
    std::printf("  %-58s %8.0f us\n", ours[i].first.c_str(), Median(times[i]));
  for (size_t i = 0; i < floors.size(); ++i)
    std::printf("  %-58s %8.0f us%s\n", floors[i].first.c_str(), Median(times[ours.size() + i]),
                i == bestAt ? "  <- floor" : "");
  for (size_t i = floors.size(); i < all.size(); ++i)
    std::printf("  %-58s %8.0f us  (less work: a bound, not a floor)\n", all[i].first.c_str(),
                Median(times[ours.size() + i]));
  std::printf("  Orvel / floor = %.2fx (target <= %.1fx)\n", mine / best, target);
  return mine / best;
}

// Packs four characters with the first in the lowest byte: "YUY2" gives 0x32595559. The parameter
// is an array of five, four characters and the terminator, so a literal of another length won't
// compile. The last character is widened to unsigned before its shift, to keep it out of int's
// sign bit.
int32_t Code(const char (&fourcc)[5]) {
  return static_cast<int32_t>(fourcc[0] | fourcc[1] << 8 | fourcc[2] << 16 | static_cast<uint32_t>(fourcc[3]) << 24);
}

VideoFormat Format(int width, int height, int bits, const char (&fourcc)[5]) {
  VideoFormat f;
  f.width = width;
  f.height = height;
  f.bitsPerPixel = bits;
  f.fourCC = Code(fourcc);
  return f;
}

// A picture with smooth areas and edges, as a camera's is.
std::vector<unsigned char> Picture(int width, int height) {
  std::vector<unsigned char> bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      // Blue rises from left to right and red from top to bottom, both from 0 to 254; green is a
      // board of 120-pixel squares. At x=130, y=10 the sum is 1+0, odd, so green is 200.
      p[0] = static_cast<unsigned char>(x * 255 / width);
      p[1] = static_cast<unsigned char>(((x / 120 + y / 120) % 2) ? 200 : 50);
      p[2] = static_cast<unsigned char>(y * 255 / height);
    }
  return bgr;
}

// The gray arithmetic as a plain loop the compiler vectorises for AVX2 (this
// file is built with -O3): the floor for the same work done by hand.
__attribute__((target("avx2"))) void ExpandLumaAutoVectorised(const uint8_t* src, size_t step, uint8_t* dst,
                                                             size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Stretches video-range luma to full range in fixed point, 298/256 being about 255/219, with
    // 128 added to round. 16 gives 0 and 235 gives 65390 >> 8 = 255. Values outside that range
    // need the clamp: 0 gives -19 and 255 gives 278.
    const int full = ((src[i * step] - 16) * 298 + 128) >> 8;
    dst[i] = static_cast<uint8_t>(full < 0 ? 0 : full > 255 ? 255 : full);
  }
}
// The same arithmetic for luma bytes that lie side by side, without a step for the compiler to
// allow for. Each output depends only on the input at its own index, so src and dst may be the
// same buffer, as the strip floor below uses it.
__attribute__((target("avx2"))) void ExpandPlaneAutoVectorised(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int full = ((src[i] - 16) * 298 + 128) >> 8;
    dst[i] = static_cast<uint8_t>(full < 0 ? 0 : full > 255 ? 255 : full);
  }
}

// Rows a two-step floor handles at a time, so its intermediate data stays small and is still in
// cache for the second step. YUY2 and UYVY share no chroma between rows, so a frame can be cut at
// any row.
constexpr int kStripRows = 16;

// Appends five ratios a call: NV12 to gray, then gray and BGR for each of YUY2 and UYVY. Width and
// height must be even, since chroma is held at half width and, in NV12, half height.
void PackedSizes(int width, int height, int rounds, std::vector<double>* ratios) {
  const std::vector<unsigned char> bgr = Picture(width, height);
  const size_t pixels = static_cast<size_t>(width) * height;
  // `out` is sized for BGR, and gray fills only its first third. Every entry writes to this one
  // buffer, so all meet the same destination memory.
  std::vector<unsigned char> out(pixels * 3), argb(pixels * 4), strip(static_cast<size_t>(width) * 4 * kStripRows);
  std::vector<unsigned char> planes(pixels * 2);
  std::vector<unsigned char> yuy2(pixels * 2), uyvy(pixels * 2), nv12(pixels * 3 / 2);
  // All three source layouts come from one picture by way of ARGB. After these calls `argb` is
  // free, and the whole-frame floor below reuses it as scratch.
  libyuv::RGB24ToARGB(bgr.data(), width * 3, argb.data(), width * 4, width, height);
  libyuv::ARGBToYUY2(argb.data(), width * 4, yuy2.data(), width * 2, width, height);
  libyuv::ARGBToUYVY(argb.data(), width * 4, uyvy.data(), width * 2, width, height);
  // NV12 is a full luma plane followed by interleaved chroma, which starts at `pixels` and has
  // rows as long as the luma's.
  libyuv::ARGBToNV12(argb.data(), width * 4, nv12.data(), width, nv12.data() + pixels, width, width, height);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The returned work runs after this lambda has ended, so `format` and `order` are captured by
  // copy. The frame is captured by reference and must outlive the comparison.
  auto ours = [&](const VideoFormat& format, const std::vector<unsigned char>& frame, PixelOrder order) {
    return std::vector<Work>{
        {"Orvel ConvertFrame", [&, format, order] { ConvertFrame(format, frame.data(), frame.size(), order, out.data()); }},
        {"Orvel ConvertFrame, baseline (SSE2) forced", [&, format, order] {
           yuv_rows::LimitPath(yuv_rows::Path::kSse2);
           ConvertFrame(format, frame.data(), frame.size(), order, out.data());
           // Lifts the limit again within the same run; otherwise the plain ConvertFrame entry of
           // the next round would be timed under the SSE2 limit.
           yuv_rows::LimitPath(yuv_rows::Path::kAvx2);
         }}};
  };

  // Gray needs only the luma plane, the first `pixels` bytes, so the floor never reads the chroma.
  // CopyPlane skips the range expansion, which makes it a bound.
  ratios->push_back(Compare(
      size + " NV12 -> gray", rounds, ours(Format(width, height, 12, "NV12"), nv12, PixelOrder::kGray),
      {{"same arithmetic, compiler-vectorised for AVX2 (-O3)",
        [&] { ExpandPlaneAutoVectorised(nv12.data(), out.data(), pixels); }}},
      1.1, {{"libyuv CopyPlane of the luma", [&] { libyuv::CopyPlane(nv12.data(), width, out.data(), width, width, height); }}}));

  for (int packed = 0; packed < 2; ++packed) {
    const bool isYuy2 = packed == 0;
    const std::vector<unsigned char>& frame = isYuy2 ? yuy2 : uyvy;
    const char* name = isYuy2 ? "YUY2" : "UYVY";
    const VideoFormat format = Format(width, height, 16, isYuy2 ? "YUY2" : "UYVY");
    // Picking the libyuv functions here lets both layouts share the same floor code.
    auto toY = isYuy2 ? libyuv::YUY2ToY : libyuv::UYVYToY;
    auto toArgb = isYuy2 ? libyuv::YUY2ToARGB : libyuv::UYVYToARGB;
    auto toI422 = isYuy2 ? libyuv::YUY2ToI422 : libyuv::UYVYToI422;
    // Luma is every second byte: from byte 0 in YUY2 (Y U Y V) and from byte 1 in UYVY (U Y V Y),
    // hence the offset and the step of 2.
    ratios->push_back(Compare(
        size + " " + name + " -> gray", rounds, ours(format, frame, PixelOrder::kGray),
        {{"same arithmetic, one pass, compiler-vectorised for AVX2",
          [&] { ExpandLumaAutoVectorised(frame.data() + (isYuy2 ? 0 : 1), 2, out.data(), pixels); }},
         {std::string("libyuv ") + name + "ToY + vectorised expansion, 16-row strips", [&] {
            for (int y = 0; y < height; y += kStripRows) {
              // The last strip may be short: 1080 rows make 67 strips of 16 and one of 8.
              const int rows = std::min(kStripRows, height - y);
              uint8_t* dst = out.data() + static_cast<size_t>(y) * width;
              toY(frame.data() + static_cast<size_t>(y) * width * 2, width * 2, dst, width, width, rows);
              ExpandPlaneAutoVectorised(dst, dst, static_cast<size_t>(width) * rows);
            }
          }}},
        1.1, {{std::string("libyuv ") + name + "ToY alone", [&] { toY(frame.data(), width * 2, out.data(), width, width, height); }}}));
    ratios->push_back(Compare(
        size + " " + name + " -> BGR", rounds, ours(format, frame, PixelOrder::kBgr),
        {{std::string("libyuv ") + name + "ToARGB + ARGBToRGB24, 16-row strips",
          [&] {
            for (int y = 0; y < height; y += kStripRows) {
              const int rows = std::min(kStripRows, height - y);
              toArgb(frame.data() + static_cast<size_t>(y) * width * 2, width * 2, strip.data(), width * 4, width,
                     rows);
              // libyuv's RGB24 is stored blue first, so this matches PixelOrder::kBgr. `strip` is
              // overwritten each time; only the output address moves down the frame.
              libyuv::ARGBToRGB24(strip.data(), width * 4, out.data() + static_cast<size_t>(y) * width * 3,
                                  width * 3, width, rows);
            }
          }},
         {std::string("libyuv ") + name + "ToARGB + ARGBToRGB24, whole frame",
          [&] {
            toArgb(frame.data(), width * 2, argb.data(), width * 4, width, height);
            libyuv::ARGBToRGB24(argb.data(), width * 4, out.data(), width * 3, width, height);
          }},
         {std::string("libyuv ") + name + "ToI422 + I422ToRGB24, 16-row strips", [&] {
            // The three planes of one strip, packed together at the front of `planes`: 16 rows of
            // luma, then 16 half-width rows each of U and V. 4:2:2 keeps chroma for each row.
            uint8_t* py = planes.data();
            uint8_t* pu = py + static_cast<size_t>(width) * kStripRows;
            uint8_t* pv = pu + static_cast<size_t>(width / 2) * kStripRows;
            for (int y = 0; y < height; y += kStripRows) {
              const int rows = std::min(kStripRows, height - y);
              toI422(frame.data() + static_cast<size_t>(y) * width * 2, width * 2, py, width, pu, width / 2, pv,
                     width / 2, width, rows);
              libyuv::I422ToRGB24(py, width, pu, width / 2, pv, width / 2,
                                  out.data() + static_cast<size_t>(y) * width * 3, width * 3, width, rows);
            }
          }}},
        1.1));
  }
}

// Returns 1 only when the test JPEG can't be made. Its ratios are printed but don't reach the
// worst figure in main.
int Mjpg() {
  constexpr int kWidth = 1920, kHeight = 1080;
  const std::vector<unsigned char> bgr = Picture(kWidth, kHeight);
  std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 3);
  // As a webcam sends it (4:2:2).
  tjhandle encoder = tjInitCompress();
  // A null buffer makes tjCompress2 allocate one itself. It outlives the encoder handle and is
  // released with tjFree once the decoding comparison is done.
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (tjCompress2(encoder, bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &jpeg, &jpegSize, TJSAMP_422, 85, 0) != 0) {
    std::fprintf(stderr, "cannot encode: %s\n", tjGetErrorStr2(encoder));
    return 1;
  }
  tjDestroy(encoder);
  const VideoFormat mjpgFormat = Format(kWidth, kHeight, 24, "MJPG");
  tjhandle decoder = tjInitDecompress();
  std::printf("(MJPG frame of %lu bytes)\n", jpegSize);
  Compare("1920x1080 MJPG -> BGR", 60,
          {{"Orvel ConvertFrame", [&] { ConvertFrame(mjpgFormat, jpeg, jpegSize, PixelOrder::kBgr, out.data()); }}},
          {{"libjpeg-turbo tjDecompress2 (handle kept)",
            [&] { tjDecompress2(decoder, jpeg, jpegSize, out.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, 0); }}},
          1.3);
  tjDestroy(decoder);
  tjFree(jpeg);

  // JPEG out from the YUY2 frame: Orvel's whole encode (its planes, range and
  // 4:2:0 compression, a handle of its own per call) beside libjpeg-turbo's
  // compression alone with a kept handle and buffer, from the same frame's
  // I420 planes (libjpeg-turbo takes no packed YUV) and from its BGR rows.
  std::vector<unsigned char> argb(static_cast<size_t>(kWidth) * kHeight * 4);
  std::vector<unsigned char> yuy2(static_cast<size_t>(kWidth) * kHeight * 2);
  libyuv::RGB24ToARGB(bgr.data(), kWidth * 3, argb.data(), kWidth * 4, kWidth, kHeight);
  libyuv::ARGBToYUY2(argb.data(), kWidth * 4, yuy2.data(), kWidth * 2, kWidth, kHeight);
  const VideoFormat yuy2Format = Format(kWidth, kHeight, 16, "YUY2");
  std::vector<unsigned char> i420(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  // The planes must lie end to end, as tjCompressFromYUV is given one buffer with a row padding of
  // 1, that is none. U starts at 2,073,600 and V at 2,592,000.
  unsigned char* planes[3] = {i420.data(), i420.data() + kWidth * kHeight,
                              i420.data() + kWidth * kHeight + kWidth * kHeight / 4};
  libyuv::YUY2ToI420(yuy2.data(), kWidth * 2, planes[0], kWidth, planes[1], kWidth / 2, planes[2], kWidth / 2, kWidth,
                     kHeight);
  tjhandle compressor = tjInitCompress();
  // The largest size a JPEG of these dimensions can need, which is what lets the calls below pass
  // TJFLAG_NOREALLOC and keep one buffer.
  unsigned long bound = tjBufSize(kWidth, kHeight, TJSAMP_420);
  unsigned char* kept = tjAlloc(static_cast<int>(bound));
  size_t ours = 0;
  unsigned long theirs = 0;
  for (int quality : {90}) {
    char what[64];
    std::snprintf(what, sizeof what, "1920x1080 YUY2 -> JPEG at quality %d", quality);
    Compare(what, 60,
            {{"Orvel EncodeJpeg", [&] { ours = EncodeJpeg(yuy2Format, yuy2.data(), yuy2.size(), quality).size; }}},
            {{"libjpeg-turbo tjCompressFromYUV (I420, kept)",
              [&] {
                // The size argument works both ways: the buffer's capacity going in, the JPEG's
                // length coming out. It has to be set again before each call.
                theirs = bound;
                tjCompressFromYUV(compressor, i420.data(), kWidth, 1, kHeight, TJSAMP_420, &kept, &theirs, quality,
                                  TJFLAG_NOREALLOC);
              }},
             {"libjpeg-turbo tjCompress2 (BGR rows, kept)", [&] {
                theirs = bound;
                tjCompress2(compressor, bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &kept, &theirs, TJSAMP_420,
                            quality, TJFLAG_NOREALLOC);
              }}},
            1.2);
    // tjCompress2 is the last floor in each round, so `theirs` holds its length here and not
    // tjCompressFromYUV's.
    std::printf("  (JPEG of %zu bytes; tjCompress2's %lu)\n", ours, theirs);
  }
  tjFree(kept);
  tjDestroy(compressor);
  return 0;
}

}  // namespace

int main() {
  // Asked before the comparisons start, since they change the limit through LimitPath.
  std::printf("vector path chosen: %s\n", yuv_rows::ChosenPath() == yuv_rows::Path::kAvx2   ? "AVX2"
                                          : yuv_rows::ChosenPath() == yuv_rows::Path::kSse2 ? "SSE2"
                                                                                            : "scalar");
  const int sizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
  std::vector<double> ratios;
  // Fewer rounds for larger frames, to keep the run time in hand, but at least 30: 300 at 640x480,
  // 100 at 1280x720, 44 at 1920x1080, and 30 at 3840x2160, where the division gives 11.
  for (const auto& s : sizes) PackedSizes(s[0], s[1], std::max(30, static_cast<int>(300LL * 640 * 480 / (s[0] * s[1]))), &ratios);
  std::printf("worst Orvel / floor over the sizes: %.2fx (target <= 1.1x)\n",
              *std::max_element(ratios.begin(), ratios.end()));
  // The exit status tells only whether the JPEG part could run; a missed target shows in the
  // printed figures alone.
  return Mjpg();
}

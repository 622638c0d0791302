// Frame conversion against the libraries' own calls on the same buffer, in
// alternating rounds: 1080p YUY2 to BGR beside libyuv's conversion alone, and
// 1080p MJPG to BGR beside libjpeg-turbo's decode alone (target: a ratio of at
// most 1.3 for each); and 1080p YUY2 to JPEG beside libjpeg-turbo's encoders
// alone on the same frame (target: at most 1.2). Prints medians.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "capture/conversion/frame_conversion.h"
#include "capture/conversion/jpeg_encoding.h"
#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"
#include "libyuv/convert_from_argb.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRounds = 60;

double Microseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times `ours` and each baseline in turn, round after round, so a change in
// the machine's load meets them alike.
void Compare(const char* what, const std::function<void()>& ours,
             const std::vector<std::pair<const char*, std::function<void()>>>& baselines) {
  std::vector<double> oursTimes;
  std::vector<std::vector<double>> baseTimes(baselines.size());
  ours();
  for (auto& b : baselines) b.second();  // warm
  for (int round = 0; round < kRounds; ++round) {
    oursTimes.push_back(Microseconds(ours));
    for (size_t i = 0; i < baselines.size(); ++i) baseTimes[i].push_back(Microseconds(baselines[i].second));
  }
  const double mine = Median(oursTimes);
  std::printf("%s: Orvel %.0f us (median of %d)\n", what, mine, kRounds);
  for (size_t i = 0; i < baselines.size(); ++i) {
    const double base = Median(baseTimes[i]);
    std::printf("  %-46s %7.0f us   Orvel / it = %.2fx\n", baselines[i].first, base, mine / base);
  }
}

VideoFormat Format(int bits, const char (&fourcc)[5]) {
  VideoFormat f;
  f.width = kWidth;
  f.height = kHeight;
  f.bitsPerPixel = bits;
  f.fourCC = static_cast<int32_t>(fourcc[0] | fourcc[1] << 8 | fourcc[2] << 16 | static_cast<uint32_t>(fourcc[3]) << 24);
  return f;
}

// A picture with smooth areas and edges, as a camera's is.
std::vector<unsigned char> Picture() {
  std::vector<unsigned char> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / kWidth);
      p[1] = static_cast<unsigned char>(((x / 120 + y / 120) % 2) ? 200 : 50);
      p[2] = static_cast<unsigned char>(y * 255 / kHeight);
    }
  return bgr;
}

}  // namespace

int main() {
  const std::vector<unsigned char> bgr = Picture();
  std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 3);
  std::vector<unsigned char> argb(static_cast<size_t>(kWidth) * kHeight * 4);

  // YUY2 of the picture.
  std::vector<unsigned char> yuy2(static_cast<size_t>(kWidth) * kHeight * 2);
  libyuv::RGB24ToARGB(bgr.data(), kWidth * 3, argb.data(), kWidth * 4, kWidth, kHeight);
  libyuv::ARGBToYUY2(argb.data(), kWidth * 4, yuy2.data(), kWidth * 2, kWidth, kHeight);
  const VideoFormat yuy2Format = Format(16, "YUY2");
  Compare("1080p YUY2 -> BGR", [&] { ConvertFrame(yuy2Format, yuy2.data(), yuy2.size(), PixelOrder::kBgr, out.data()); },
          {{"libyuv YUY2ToARGB + ARGBToRGB24 (whole frame)",
            [&] {
              libyuv::YUY2ToARGB(yuy2.data(), kWidth * 2, argb.data(), kWidth * 4, kWidth, kHeight);
              libyuv::ARGBToRGB24(argb.data(), kWidth * 4, out.data(), kWidth * 3, kWidth, kHeight);
            }},
           {"libyuv YUY2ToARGB alone (4 bytes a pixel)",
            [&] { libyuv::YUY2ToARGB(yuy2.data(), kWidth * 2, argb.data(), kWidth * 4, kWidth, kHeight); }}});

  // MJPG of the picture, as a webcam sends it (4:2:2).
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (tjCompress2(encoder, bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &jpeg, &jpegSize, TJSAMP_422, 85, 0) != 0) {
    std::fprintf(stderr, "cannot encode: %s\n", tjGetErrorStr2(encoder));
    return 1;
  }
  tjDestroy(encoder);
  const VideoFormat mjpgFormat = Format(24, "MJPG");
  tjhandle decoder = tjInitDecompress();
  std::printf("(MJPG frame of %lu bytes)\n", jpegSize);
  Compare("1080p MJPG -> BGR", [&] { ConvertFrame(mjpgFormat, jpeg, jpegSize, PixelOrder::kBgr, out.data()); },
          {{"libjpeg-turbo tjDecompress2 (handle kept)",
            [&] { tjDecompress2(decoder, jpeg, jpegSize, out.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, 0); }}});
  tjDestroy(decoder);
  tjFree(jpeg);
  std::printf("target: Orvel / library alone <= 1.3x for each\n");

  // JPEG out from the YUY2 frame: Orvel's whole encode (its planes, range and
  // 4:2:0 compression, a handle of its own per call) beside libjpeg-turbo's
  // compression alone with a kept handle and buffer, from the same frame's
  // I420 planes (libjpeg-turbo takes no packed YUV) and from its BGR rows.
  std::vector<unsigned char> i420(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  unsigned char* planes[3] = {i420.data(), i420.data() + kWidth * kHeight,
                              i420.data() + kWidth * kHeight + kWidth * kHeight / 4};
  libyuv::YUY2ToI420(yuy2.data(), kWidth * 2, planes[0], kWidth, planes[1], kWidth / 2, planes[2], kWidth / 2, kWidth,
                     kHeight);
  tjhandle compressor = tjInitCompress();
  unsigned long bound = tjBufSize(kWidth, kHeight, TJSAMP_420);
  unsigned char* kept = tjAlloc(static_cast<int>(bound));
  size_t ours = 0;
  unsigned long theirs = 0;
  for (int quality : {90}) {
    char what[64];
    std::snprintf(what, sizeof what, "1080p YUY2 -> JPEG at quality %d", quality);
    Compare(what, [&] { ours = EncodeJpeg(yuy2Format, yuy2.data(), yuy2.size(), quality).size; },
            {{"libjpeg-turbo tjCompressFromYUV (I420, kept)",
              [&] {
                theirs = bound;
                tjCompressFromYUV(compressor, i420.data(), kWidth, 1, kHeight, TJSAMP_420, &kept, &theirs, quality,
                                  TJFLAG_NOREALLOC);
              }},
             {"libjpeg-turbo tjCompress2 (BGR rows, kept)", [&] {
                theirs = bound;
                tjCompress2(compressor, bgr.data(), kWidth, kWidth * 3, kHeight, TJPF_BGR, &kept, &theirs, TJSAMP_420,
                            quality, TJFLAG_NOREALLOC);
              }}});
    std::printf("  (JPEG of %zu bytes; tjCompress2's %lu)\n", ours, theirs);
  }
  tjFree(kept);
  tjDestroy(compressor);
  std::printf("target: Orvel / tjCompressFromYUV <= 1.2x\n");
  return 0;
}

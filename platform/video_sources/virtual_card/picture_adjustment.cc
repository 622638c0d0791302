/*
 * Applies light, brightness, contrast, saturation, warmth and blur to a drawn frame. AdjustPicture
 * gets the byte layout from LayoutOf, folds the three level controls into one 256-entry table and
 * runs it over the rows together with the colour changes. Blur then works on the adjusted bytes:
 * BoxLine smooths along a row, one channel at a time, and BoxColumns smooths down the rows. Both
 * keep running sums, so the work per byte does not grow with the radius, and both divide through
 * the table from Reciprocals.
 */
#include "platform/video_sources/virtual_card/picture_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/emulation/graph/media_type.h"

namespace standin {
namespace {

BYTE Clamp(long v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One kind of sample within a row: bytes at phase, phase + distance, ...
struct Channel {
  int phase;
  int distance;
};

struct Layout {
  bool yuv;
  int bytesPerPixel;  // of RGB; 0 for YUY2
  std::vector<Channel> channels;
};

bool LayoutOf(const FrameFormat& format, Layout* layout) {
  if (format.fourcc == BI_RGB && format.bits == 24) {
    *layout = {false, 3, {{0, 3}, {1, 3}, {2, 3}}};
  } else if (format.fourcc == BI_RGB && format.bits == 32) {
    *layout = {false, 4, {{0, 4}, {1, 4}, {2, 4}}};
  } else if (format.fourcc == kFourccYUY2 && format.bits == 16) {
    *layout = {true, 0, {{0, 2}, {1, 4}, {3, 4}}};
  } else {
    return false;
  }
  return true;
}

// 65536 / n for the box sizes a radius gives, so averaging is a multiply.
std::vector<uint32_t> Reciprocals(int radius) {
  // The largest box holds 2 * radius + 1 samples, hence one entry more; entry 0 is never read. For
  // 3 samples the entry is 65537 / 3 = 21845.
  std::vector<uint32_t> r(static_cast<size_t>(2 * radius + 2));
  for (size_t n = 1; n < r.size(); ++n) r[n] = static_cast<uint32_t>((65536 + n / 2) / n);
  return r;
}

// Box average over `radius` samples each way, in place, of `count` samples
// `distance` bytes apart; the box shrinks at the ends.
void BoxLine(BYTE* first, long count, long distance, int radius, const std::vector<uint32_t>& reciprocal,
             std::vector<BYTE>& scratch) {
  scratch.resize(static_cast<size_t>(count));
  // Later boxes still need original samples that the output has already overwritten, so the sums
  // read from a copy.
  for (long i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = first[i * distance];
  uint32_t sum = 0;
  long lo = 0, hi = -1;  // the box [lo, hi] summed
  for (long i = 0; i < count; ++i) {
    // With 8 samples and radius 2 the box is [0, 2] at i = 0, [0, 4] at 2 and [5, 7] at 7.
    long wantHi = std::min(count - 1, i + radius), wantLo = std::max(0L, i - radius);
    while (hi < wantHi) sum += scratch[static_cast<size_t>(++hi)];
    while (lo < wantLo) sum -= scratch[static_cast<size_t>(lo++)];
    // Adding 32768 rounds to nearest: three samples of 77 sum to 231, and (231 * 21845 + 32768) >>
    // 16 is 77 again.
    first[i * distance] = static_cast<BYTE>((sum * reciprocal[static_cast<size_t>(hi - lo + 1)] + 32768) >> 16);
  }
}

// Rows at a time, so the vertical pass reads memory in order: a running sum
// per byte of the row over the rows in the box.
void BoxColumns(BYTE* frame, long rowBytes, long rows, long stride, int radius,
                const std::vector<uint32_t>& reciprocal) {
  // Packed without the stride's padding, which is neither read nor written here.
  std::vector<BYTE> source(static_cast<size_t>(rowBytes * rows));
  for (long y = 0; y < rows; ++y)
    std::copy(frame + y * stride, frame + y * stride + rowBytes, source.begin() + y * rowBytes);
  std::vector<uint32_t> sums(static_cast<size_t>(rowBytes), 0);
  long lo = 0, hi = -1;
  for (long y = 0; y < rows; ++y) {
    long wantHi = std::min(rows - 1, y + radius), wantLo = std::max(0L, y - radius);
    while (hi < wantHi) {
      const BYTE* row = &source[static_cast<size_t>(++hi * rowBytes)];
      for (long x = 0; x < rowBytes; ++x) sums[static_cast<size_t>(x)] += row[x];
    }
    while (lo < wantLo) {
      const BYTE* row = &source[static_cast<size_t>(lo++ * rowBytes)];
      for (long x = 0; x < rowBytes; ++x) sums[static_cast<size_t>(x)] -= row[x];
    }
    const uint32_t inverse = reciprocal[static_cast<size_t>(hi - lo + 1)];
    BYTE* out = frame + y * stride;
    for (long x = 0; x < rowBytes; ++x) out[x] = static_cast<BYTE>((sums[static_cast<size_t>(x)] * inverse + 32768) >> 16);
  }
}

void Blur(BYTE* frame, const Layout& layout, long rowBytes, long rows, long stride, int radius) {
  const std::vector<uint32_t> reciprocal = Reciprocals(radius);
  std::vector<BYTE> scratch;
  for (long y = 0; y < rows; ++y) {
    BYTE* row = frame + y * stride;
    for (const Channel& c : layout.channels) {
      // Rounds up to count a last partial step: 8 YUY2 bytes give 4 luma samples and 2 of each
      // chroma kind.
      long count = (rowBytes - c.phase + c.distance - 1) / c.distance;
      if (count > 0) BoxLine(row + c.phase, count, c.distance, radius, reciprocal, scratch);
    }
  }
  BoxColumns(frame, rowBytes, rows, stride, radius, reciprocal);
}

}  // namespace

void AdjustPicture(BYTE* frame, const FrameFormat& format, long stride, const PictureAdjustment& a) {
  Layout layout;
  if (a.IsNeutral() || !LayoutOf(format, &layout)) return;
  // The magnitude of the lowest LONG is 2^31, which a 32-bit long cannot hold, hence the cap.
  const long rows = static_cast<long>(std::min<int64_t>(Magnitude(format.height), INT32_MAX));
  // YUY2 pixels come in pairs, so an odd last pixel is left out: width 5 gives 8 bytes.
  const long rowBytes = layout.yuv ? (static_cast<long>(format.width) & ~1L) * 2 : format.width * layout.bytesPerPixel;

  // Light first, as the sensor sees it; then brightness and contrast.
  BYTE tone[256];
  // With light 1, brightness 10 and contrast 2, level 100 becomes (110 - 128) * 2 + 128 = 92.
  for (int v = 0; v < 256; ++v)
    tone[v] = Clamp(std::lround((v * a.light + a.brightness - 128) * a.contrast + 128));
  const long saturation = std::lround(a.saturation * 256);

  for (long y = 0; y < rows; ++y) {
    BYTE* p = frame + y * stride;
    if (layout.yuv) {
      for (long x = 0; x + 3 < rowBytes; x += 4, p += 4) {
        p[0] = tone[p[0]];
        p[2] = tone[p[2]];
        // Chroma is centred on 128, so saturation scales the distance from there. A warmth of 20
        // takes 10 from this byte and adds 10 to p[3].
        p[1] = Clamp(128 + (((p[1] - 128) * saturation) >> 8) - a.warmth / 2);
        p[3] = Clamp(128 + (((p[3] - 128) * saturation) >> 8) + a.warmth / 2);
      }
    } else if (a.saturation == 1 && a.warmth == 0) {
      // Levels alone: each colour byte on its own.
      for (long x = 0; x < rowBytes; x += layout.bytesPerPixel, p += layout.bytesPerPixel) {
        p[0] = tone[p[0]];
        p[1] = tone[p[1]];
        p[2] = tone[p[2]];
      }
    } else {
      for (long x = 0; x < rowBytes; x += layout.bytesPerPixel, p += layout.bytesPerPixel) {
        long b = tone[p[0]], g = tone[p[1]], r = tone[p[2]];
        // The weights add up to 256, so a grey pixel keeps its level: 100, 100, 100 gives grey
        // 100, and warmth 10 then makes it 90, 100, 110 in byte order.
        long grey = (r * 77 + g * 150 + b * 29) >> 8;
        p[0] = Clamp(grey + (((b - grey) * saturation) >> 8) - a.warmth);
        p[1] = Clamp(grey + (((g - grey) * saturation) >> 8));
        p[2] = Clamp(grey + (((r - grey) * saturation) >> 8) + a.warmth);
      }
    }
  }
  if (a.blurRadius > 0) Blur(frame, layout, rowBytes, rows, stride, a.blurRadius);
}

}  // namespace standin

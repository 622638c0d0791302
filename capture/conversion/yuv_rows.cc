/*
 * Converts rows of limited-range YUV to gray or 24-bit RGB in scalar, SSE2 and AVX2 versions meant
 * to agree to the byte. The public functions at the end dispatch on the Path they are given; a
 * vector version handles whole steps and passes the rest to the next narrower one, down to scalar.
 * ChosenPath yields the lesser of the detected path and the process-wide cap that LimitPath sets.
 * The row functions do not check a path against the processor, so AVX2 must be passed only where
 * it is supported.
 */
#include "capture/conversion/yuv_rows.h"

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
// Guards the intrinsics and their dispatch. Other targets compile the scalar rows alone, and
// DetectedPath then answers kScalar.
#define ORVEL_YUV_ROWS_X86 1
#include <immintrin.h>
#endif

namespace yuv_rows {
namespace {

// The arithmetic every path shares, in 16-bit lanes. Luma: y * 74.52 (the
// 1.164 of limited range with 6 fraction bits) as the high half of
// (y << 8) * 19077, less 16's share and plus the rounding half: 1192 - 32.
constexpr int kLumaScale = 19077, kLumaBias = 1160;
// The BT.601 chroma factors times 64, matching luma's 6 fraction bits: 2.017 * 64 is 129, 0.392 *
// 64 is 25, 0.813 * 64 is 52 and 1.596 * 64 is 102.
constexpr int kUToB = 129, kUToG = 25, kVToG = 52, kVToR = 102;
// Gray: ((y - 16) * 298 + 128) >> 8 is (y * 149 - 2320) >> 7, which stays in
// 16 unsigned bits.
constexpr int kGrayScale = 149, kGrayBias = 2320;

// Drops the 6 fraction bits before clamping; a negative sum stays negative through the shift and
// ends at 0.
inline uint8_t Clamp6(int v) {
  v >>= 6;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline uint8_t Gray(int y) {
  const int t = y * kGrayScale - kGrayBias;
  // Luma 15 gives 2235 - 2320 = -85 and so 0, as the saturating subtraction of the vector paths
  // does. At the top, 235 gives 32695 >> 7 = 255, while 255 gives 278 and needs the clamp.
  if (t < 0) return 0;
  return static_cast<uint8_t>((t >> 7) > 255 ? 255 : t >> 7);
}

// Byte offsets of Y (the first pixel's; the second's is 2 further), U and V
// within a pair.
struct Offsets {
  int y, u, v;
};
constexpr Offsets OffsetsOf(Packing p) {
  return p == Packing::kYuy2 ? Offsets{0, 1, 3} : p == Packing::kUyvy ? Offsets{1, 0, 2} : Offsets{0, 3, 1};
}

void ExpandLumaScalar(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) dst[i] = Gray(src[i]);
}

// src and dst point to the start of the row and from is a pixel index, so a vector loop can pass
// its own arguments on unchanged. ExpandLumaScalar instead expects pointers already advanced.
void PackedToGrayScalar(Packing packing, const uint8_t* src, uint8_t* dst, size_t from, size_t width) {
  const int at = OffsetsOf(packing).y;
  for (size_t x = from; x < width; ++x) dst[x] = Gray(src[x * 2 + at]);
}

void PackedToRgbScalar(Packing packing, bool bgr, const uint8_t* src, uint8_t* dst, size_t from, size_t width) {
  const Offsets o = OffsetsOf(packing);
  for (size_t x = from; x < width; ++x) {
    // Pixels 2n and 2n + 1 share a pair: pixel 5 uses the one at byte 8 and, for YUY2, the luma at
    // byte 10. A row of odd width must therefore still hold its last pair in full.
    const uint8_t* pair = src + x / 2 * 4;
    // Luma 235 gives 60160 * 19077 >> 16 = 17512, less 1160 is 16352, and >> 6 makes 255 with
    // neutral chroma; luma 16 gives 32, hence 0. The largest product, 65280 * 19077, still fits a
    // signed 32-bit int.
    const int yb = ((pair[o.y + (x & 1) * 2] << 8) * kLumaScale >> 16) - kLumaBias;
    const int d = pair[o.u] - 128, e = pair[o.v] - 128;
    const uint8_t b = Clamp6(yb + d * kUToB), g = Clamp6(yb - (d * kUToG + e * kVToG)), r = Clamp6(yb + e * kVToR);
    uint8_t* out = dst + x * 3;
    out[0] = bgr ? b : r;
    out[1] = g;
    out[2] = bgr ? r : b;
  }
}

#ifdef ORVEL_YUV_ROWS_X86

// ---- SSE2: every x86-64 has it.

inline __m128i GraySse2(__m128i y16) {
  // The largest product, 255 * 149 = 37995, fits 16 bits only as unsigned, hence the unsigned
  // subtraction and the logical shift. Results reach 278, so the caller's saturating pack has to
  // finish the clamp.
  const __m128i t = _mm_subs_epu16(_mm_mullo_epi16(y16, _mm_set1_epi16(kGrayScale)), _mm_set1_epi16(kGrayBias));
  return _mm_srli_epi16(t, 7);
}

void ExpandLumaSse2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  // Written as a sum because count - 16 would wrap round for short rows. The 0 to 15 bytes left
  // over go to the scalar loop.
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = GraySse2(_mm_unpacklo_epi8(v, zero)), hi = GraySse2(_mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  ExpandLumaScalar(src + i, dst + i, count - i);
}

// The Y words (low bytes for YUY2 and YVYU, high for UYVY) and the chroma
// words of 8 packed pixels.
template <Packing P>
inline void SplitSse2(__m128i px, __m128i* y, __m128i* chroma) {
  const __m128i low = _mm_and_si128(px, _mm_set1_epi16(0x00FF)), high = _mm_srli_epi16(px, 8);
  *y = P == Packing::kUyvy ? high : low;
  *chroma = P == Packing::kUyvy ? low : high;
}

template <Packing P>
void PackedToGraySse2(const uint8_t* src, uint8_t* dst, size_t width) {
  size_t x = 0;
  // 16 pixels are 32 source bytes, so one output register takes two loads.
  for (; x + 16 <= width; x += 16) {
    __m128i ya, yb, unused;
    SplitSse2<P>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2)), &ya, &unused);
    SplitSse2<P>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2 + 16)), &yb, &unused);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(GraySse2(ya), GraySse2(yb)));
  }
  PackedToGrayScalar(P, src, dst, x, width);
}

// 4 pixels of 4 bytes (the fourth zero) to 12 bytes, the last 4 zero.
inline __m128i SqueezeSse2(__m128i v) {
  // SSE2 has no general byte shuffle, so the gaps are closed by masks and shifts. In each 64-bit
  // half, bytes 0-2 stay and bytes 4-6 move down by one, giving 6 packed bytes; the upper 6 then
  // slide in behind the lower 6.
  const __m128i keep = _mm_set1_epi64x(0xFFFFFF);
  const __m128i upper = _mm_set1_epi64x(static_cast<long long>(0xFFFFFF00000000ULL));
  const __m128i t = _mm_or_si128(_mm_and_si128(v, keep), _mm_srli_epi64(_mm_and_si128(v, upper), 8));
  return _mm_or_si128(_mm_move_epi64(t), _mm_slli_si128(_mm_srli_si128(t, 8), 6));
}

template <Packing P, bool kBgr>
void PackedToRgbSse2(const uint8_t* src, uint8_t* dst, size_t width) {
  const __m128i zero = _mm_setzero_si128();
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m128i y, chroma;
    SplitSse2<P>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 2)), &y, &chroma);
    // Each pair's chroma terms once, the luma bias folded in, then spread
    // to both its pixels: its first word's, then its second's.
    constexpr bool kVFirst = P == Packing::kYvyu;
    // Centred chroma runs from -128 to 127, so the largest product, 129 * -128 = -16512, fits a
    // signed word even after the bias is taken off.
    const __m128i centred = _mm_sub_epi16(chroma, _mm_set1_epi16(128));
    const __m128i br = _mm_sub_epi16(
        _mm_mullo_epi16(centred, kVFirst ? _mm_set1_epi32(kUToB << 16 | kVToR) : _mm_set1_epi32(kVToR << 16 | kUToB)),
        _mm_set1_epi16(kLumaBias));
    // The multiply-add sums a pair's U and V shares into one 32-bit value. The bias is added here
    // because the whole term is later subtracted from luma. The result lies between -8696 and
    // 10939, so its low word carries all of it.
    const __m128i gt = _mm_add_epi32(
        _mm_madd_epi16(centred, kVFirst ? _mm_set1_epi32(kUToG << 16 | kVToG) : _mm_set1_epi32(kVToG << 16 | kUToG)),
        _mm_set1_epi32(kLumaBias));
    // 0xA0 copies words 0 and 2 of each half over their right-hand neighbours, and 0xF5 copies
    // words 1 and 3 over their left-hand ones, so both pixels of a pair get the same term.
    const __m128i firstTerm = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, 0xA0), 0xA0);
    const __m128i secondTerm = _mm_shufflehi_epi16(_mm_shufflelo_epi16(br, 0xF5), 0xF5);
    const __m128i gTerm = _mm_shufflehi_epi16(_mm_shufflelo_epi16(gt, 0xA0), 0xA0);
    // Putting Y in the high byte makes the high half of the product the same value that the scalar
    // path gets from >> 16, at most 19002.
    const __m128i yy = _mm_mulhi_epu16(_mm_slli_epi16(y, 8), _mm_set1_epi16(kLumaScale));
    // Only B can pass 16 bits, and then only where it is 255 anyway.
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(yy, kVFirst ? secondTerm : firstTerm), 6);
    // Plain arithmetic is enough for G and R: the peaks are 19002 + 8696 = 27698 and 19002 + 11794
    // = 30796, both under 32767. B can reach 34225, hence its saturating add.
    const __m128i g = _mm_srai_epi16(_mm_sub_epi16(yy, gTerm), 6);
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(yy, kVFirst ? firstTerm : secondTerm), 6);
    // The unsigned pack does the clamp to 0 to 255 that Clamp6 does in the scalar path.
    const __m128i c0c1 = _mm_packus_epi16(kBgr ? b : r, g);
    const __m128i c2 = _mm_packus_epi16(kBgr ? r : b, zero);
    // Interleaving twice makes 4-byte pixels of first, G, third and zero, the layout that
    // SqueezeSse2 expects.
    const __m128i pairs = _mm_unpacklo_epi8(c0c1, _mm_srli_si128(c0c1, 8));
    const __m128i thirds = _mm_unpacklo_epi8(c2, zero);
    const __m128i q0 = SqueezeSse2(_mm_unpacklo_epi16(pairs, thirds));
    const __m128i q1 = SqueezeSse2(_mm_unpackhi_epi16(pairs, thirds));
    uint8_t* out = dst + x * 3;
    // The first store takes q0's 12 bytes and 4 of q1, the second q1's other 8. That is exactly 24
    // bytes for 8 pixels, so nothing is written past the row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(q1, 4));
  }
  PackedToRgbScalar(P, kBgr, src, dst, x, width);
}

// ---- AVX2, where the processor has it. Lanes of 128 bits work apart, so
// each step keeps a lane's pixels in that lane until the stores. Each clears
// the upper halves before it leaves (GCC put no vzeroupper into these
// functions of another target): left dirty, they made every SSE instruction
// after them several times slower.

#define ORVEL_AVX2 __attribute__((target("avx2")))

// Words above 255 are left for the caller's pack to clamp, as in GraySse2.
ORVEL_AVX2 inline __m256i GrayAvx2(__m256i y16) {
  const __m256i t =
      _mm256_subs_epu16(_mm256_mullo_epi16(y16, _mm256_set1_epi16(kGrayScale)), _mm256_set1_epi16(kGrayBias));
  return _mm256_srli_epi16(t, 7);
}

ORVEL_AVX2 void ExpandLumaAvx2(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // Unpack and pack both work within lanes, so they cancel out: lo holds bytes 0-7 and 16-23, hi
    // 8-15 and 24-31, and the pack puts them back in order without a permute.
    const __m256i lo = GrayAvx2(_mm256_unpacklo_epi8(v, zero)), hi = GrayAvx2(_mm256_unpackhi_epi8(v, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  // Has to come before the tail call, which runs SSE code.
  _mm256_zeroupper();
  ExpandLumaSse2(src + i, dst + i, count - i);
}

template <Packing P>
ORVEL_AVX2 inline void SplitAvx2(__m256i px, __m256i* y, __m256i* chroma) {
  const __m256i low = _mm256_and_si256(px, _mm256_set1_epi16(0x00FF)), high = _mm256_srli_epi16(px, 8);
  *y = P == Packing::kUyvy ? high : low;
  *chroma = P == Packing::kUyvy ? low : high;
}

template <Packing P>
ORVEL_AVX2 void PackedToGrayAvx2(const uint8_t* src, uint8_t* dst, size_t width) {
  size_t x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i ya, yb, unused;
    SplitAvx2<P>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 2)), &ya, &unused);
    SplitAvx2<P>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 2 + 32)), &yb, &unused);
    // The pack interleaves the two loads by lane; the permute restores order.
    const __m256i packed = _mm256_packus_epi16(GrayAvx2(ya), GrayAvx2(yb));
    // 0xD8 picks quarters 0, 2, 1, 3, turning pixels 0-7, 16-23, 8-15, 24-31 into ascending order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  _mm256_zeroupper();
  // x is a multiple of 32, so the tail starts on a pair boundary. An odd start would make the
  // narrower code take the wrong luma and chroma bytes.
  PackedToGraySse2<P>(src + x * 2, dst + x, width - x);
}

// Each pair's chroma terms are worked out once, at half resolution, with
// the luma bias folded in, then spread to both its pixels; the three planes
// are shuffled straight into 24-byte runs of 8 pixels a lane.
template <Packing P, bool kBgr>
ORVEL_AVX2 void PackedToRgbAvx2(const uint8_t* src, uint8_t* dst, size_t width) {
  constexpr bool kVFirst = P == Packing::kYvyu;
  // (U, V) words, or (V, U) for YVYU: B and R terms, then G's pair.
  const __m256i brScale = kVFirst ? _mm256_set1_epi32(kUToB << 16 | kVToR) : _mm256_set1_epi32(kVToR << 16 | kUToB);
  const __m256i gScale = kVFirst ? _mm256_set1_epi32(kUToG << 16 | kVToG) : _mm256_set1_epi32(kVToG << 16 | kUToG);
  // Does the work of SSE2's 0xA0 shuffle: words 0, 2, 4 and 6 of a lane are each written twice.
  // oddWords matches 0xF5.
  const __m256i evenWords = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5,
                                             4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
  const __m256i oddWords = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3, 6,
                                            7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
  // From [first 0-7, G 0-7] and [third 0-7, third 0-7]: bytes 0-15 of a
  // lane's 24, then bytes 16-23.
  const __m256i head12 = _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0, 8, -1, 1, 9, -1,
                                          2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
  // An index of -1 writes zero, so head3 fills just the gaps head12 leaves and the two can be
  // combined with OR. Byte 15 is the sixth pixel's first channel, which is why the tail opens with
  // that pixel's G.
  const __m256i head3 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0, -1,
                                         -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m256i tail12 = _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, -1, 6, 14,
                                          -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i tail3 = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1, -1,
                                         6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  size_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 2));
    // UYVY already has Y in the high byte, so masking is enough; the other packings shift it up.
    // Either way the word is ready for the high-half multiply.
    const __m256i y8 = P == Packing::kUyvy ? _mm256_and_si256(px, _mm256_set1_epi16(static_cast<short>(0xFF00)))
                                           : _mm256_slli_epi16(px, 8);
    const __m256i chroma =
        P == Packing::kUyvy ? _mm256_and_si256(px, _mm256_set1_epi16(0x00FF)) : _mm256_srli_epi16(px, 8);
    const __m256i yy = _mm256_mulhi_epu16(y8, _mm256_set1_epi16(kLumaScale));
    const __m256i centred = _mm256_sub_epi16(chroma, _mm256_set1_epi16(128));
    const __m256i br = _mm256_sub_epi16(_mm256_mullo_epi16(centred, brScale), _mm256_set1_epi16(kLumaBias));
    const __m256i gt = _mm256_add_epi32(_mm256_madd_epi16(centred, gScale), _mm256_set1_epi32(kLumaBias));
    const __m256i bTerm = _mm256_shuffle_epi8(br, kVFirst ? oddWords : evenWords);
    const __m256i rTerm = _mm256_shuffle_epi8(br, kVFirst ? evenWords : oddWords);
    const __m256i gTerm = _mm256_shuffle_epi8(gt, evenWords);
    // Only B can pass 16 bits, and then only where it is 255 anyway.
    const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(yy, bTerm), 6);
    const __m256i g = _mm256_srai_epi16(_mm256_sub_epi16(yy, gTerm), 6);
    const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(yy, rTerm), 6);
    // Within a lane this gives first 0-7 and then G 0-7, the order the shuffle tables index.
    const __m256i firstG = _mm256_packus_epi16(kBgr ? b : r, g);
    const __m256i third = _mm256_packus_epi16(kBgr ? r : b, kBgr ? r : b);
    const __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(firstG, head12), _mm256_shuffle_epi8(third, head3));
    const __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(firstG, tail12), _mm256_shuffle_epi8(third, tail3));
    uint8_t* out = dst + x * 3;
    // Each lane holds 8 finished pixels, stored as 16 + 8 bytes. The four stores start at 0, 16,
    // 24 and 40 and end at 48, exactly 16 pixels of 3 bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(head));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(tail, 1));
  }
  _mm256_zeroupper();
  PackedToRgbSse2<P, kBgr>(src + x * 2, dst + x * 3, width - x);
}

Path DetectedPath() {
  // Fills in the processor data that the query below reads, which matters if the first call comes
  // during static initialisation.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? Path::kAvx2 : Path::kSse2;
}

#else

Path DetectedPath() { return Path::kScalar; }

#endif

// Starts at the widest path, so nothing is capped by default. Relaxed ordering is enough because
// no other data is published through this value.
std::atomic<int> limit{static_cast<int>(Path::kAvx2)};

#ifdef ORVEL_YUV_ROWS_X86
template <Packing P>
void PackedToGrayOn(Path path, const uint8_t* src, uint8_t* dst, size_t width) {
  // Whatever is not kAvx2 runs as SSE2, so the caller must have dealt with kScalar already.
  if (path == Path::kAvx2)
    PackedToGrayAvx2<P>(src, dst, width);
  else
    PackedToGraySse2<P>(src, dst, width);
}

template <Packing P>
void PackedToRgbOn(Path path, bool bgr, const uint8_t* src, uint8_t* dst, size_t width) {
  // Turns the runtime flag into a template argument, so channel order is settled before the loop
  // starts.
  if (path == Path::kAvx2)
    bgr ? PackedToRgbAvx2<P, true>(src, dst, width) : PackedToRgbAvx2<P, false>(src, dst, width);
  else
    bgr ? PackedToRgbSse2<P, true>(src, dst, width) : PackedToRgbSse2<P, false>(src, dst, width);
}
#endif

}  // namespace

Path ChosenPath() {
  // Detection runs once, on the first call, and the language makes that initialisation
  // thread-safe. The cap is read on each call, so a change applies from the next one. It can lower
  // the path but not raise it: a cap of kAvx2 on a processor with only SSE2 still gives kSse2.
  static const Path detected = DetectedPath();
  const int cap = limit.load(std::memory_order_relaxed);
  return static_cast<int>(detected) < cap ? detected : static_cast<Path>(cap);
}

void LimitPath(Path widest) { limit.store(static_cast<int>(widest), std::memory_order_relaxed); }

void ExpandLuma(const uint8_t* src, uint8_t* dst, size_t count, Path path) {
#ifdef ORVEL_YUV_ROWS_X86
  if (path == Path::kAvx2) return ExpandLumaAvx2(src, dst, count);
  if (path == Path::kSse2) return ExpandLumaSse2(src, dst, count);
#endif
  // Reached for kScalar, and for any path on a build without the vector code.
  ExpandLumaScalar(src, dst, count);
}

void PackedToGray(Packing packing, const uint8_t* src, uint8_t* dst, size_t width, Path path) {
#ifdef ORVEL_YUV_ROWS_X86
  if (path != Path::kScalar) {
    // Picks the template instance once per row. A value matching no case drops out of the switch
    // to the scalar loop below.
    switch (packing) {
      case Packing::kYuy2:
        return PackedToGrayOn<Packing::kYuy2>(path, src, dst, width);
      case Packing::kUyvy:
        return PackedToGrayOn<Packing::kUyvy>(path, src, dst, width);
      case Packing::kYvyu:
        return PackedToGrayOn<Packing::kYvyu>(path, src, dst, width);
    }
  }
#endif
  PackedToGrayScalar(packing, src, dst, 0, width);
}

// src must hold (width + 1) / 2 * 4 bytes and dst width * 3. Neither needs alignment, since the
// vector paths use unaligned loads and stores, and a width of 0 writes nothing.
void PackedToRgb(Packing packing, bool bgr, const uint8_t* src, uint8_t* dst, size_t width, Path path) {
#ifdef ORVEL_YUV_ROWS_X86
  if (path != Path::kScalar) {
    switch (packing) {
      case Packing::kYuy2:
        return PackedToRgbOn<Packing::kYuy2>(path, bgr, src, dst, width);
      case Packing::kUyvy:
        return PackedToRgbOn<Packing::kUyvy>(path, bgr, src, dst, width);
      case Packing::kYvyu:
        return PackedToRgbOn<Packing::kYvyu>(path, bgr, src, dst, width);
    }
  }
#endif
  PackedToRgbScalar(packing, bgr, src, dst, 0, width);
}

}  // namespace yuv_rows

#include "platform/video_sources/pipewire/camera_modes.h"

#include <spa/param/format-utils.h>
#include <spa/param/video/format.h>
#include <spa/pod/iter.h>

#include <cstring>
#include <spa/pod/iter.h>

#include "platform/emulation/graph/media_type.h"
#include "platform/testing/scenario.h"

namespace standin {
namespace {

struct RawLayout {
  uint32_t format;  // SPA_VIDEO_FORMAT_*
  int bits;
  uint32_t fourcc;
  bool topDown;  // an RGB DIB: the rows' order shows in the sign of biHeight
};

// Raw formats with a DirectShow name. BGR, BGRx are the byte orders of RGB24,
// RGB32; the RGB orders have no such name and are not listed.
constexpr RawLayout kRawLayouts[] = {
    {SPA_VIDEO_FORMAT_YUY2, 16, FourCC("YUY2"), false}, {SPA_VIDEO_FORMAT_UYVY, 16, FourCC("UYVY"), false},
    {SPA_VIDEO_FORMAT_YVYU, 16, FourCC("YVYU"), false}, {SPA_VIDEO_FORMAT_BGR, 24, BI_RGB, true},
    {SPA_VIDEO_FORMAT_BGRx, 32, BI_RGB, true},          {SPA_VIDEO_FORMAT_BGRA, 32, BI_RGB, true},
    {SPA_VIDEO_FORMAT_NV12, 12, FourCC("NV12"), false}, {SPA_VIDEO_FORMAT_NV21, 12, FourCC("NV21"), false},
    {SPA_VIDEO_FORMAT_I420, 12, FourCC("I420"), false}, {SPA_VIDEO_FORMAT_YV12, 12, FourCC("YV12"), false},
    {SPA_VIDEO_FORMAT_GRAY8, 8, FourCC("Y800"), false},
};

struct Compressed {
  uint32_t subtype;
  int bits;
  uint32_t fourcc;
};
constexpr Compressed kCompressed[] = {
    {SPA_MEDIA_SUBTYPE_mjpg, 24, FourCC("MJPG")},
    {SPA_MEDIA_SUBTYPE_h264, 24, FourCC("H264")},
};

// What a range offers of itself.
enum class RangeGives { kDefault, kMaximum };

// The values a property offers, each `T`: the one value, an enumeration's
// entries (its default leads and is listed again among them), or a range's
// default and maximum (which `range` picks from: [0] default, [1] maximum).
template <class T>
std::vector<T> Values(const spa_pod* object, uint32_t key, uint32_t type, std::vector<T>* range = nullptr) {
  std::vector<T> values;
  const spa_pod_prop* prop = spa_pod_find_prop(object, nullptr, key);
  if (!prop) return values;
  uint32_t count = 0, choice = 0;
  const spa_pod* child = spa_pod_get_values(&prop->value, &count, &choice);
  if (child->type != type || child->size < sizeof(T) || count == 0) return values;
  const auto* first = static_cast<const uint8_t*>(SPA_POD_BODY_CONST(child));
  auto at = [&](uint32_t i) {
    T value;
    std::memcpy(&value, first + static_cast<size_t>(i) * child->size, sizeof value);
    return value;
  };
  switch (choice) {
    case SPA_CHOICE_None:
      values.push_back(at(0));
      break;
    case SPA_CHOICE_Enum:
      for (uint32_t i = count > 1 ? 1 : 0; i < count; ++i) values.push_back(at(i));
      break;
    case SPA_CHOICE_Range:
    case SPA_CHOICE_Step:
      if (range && count >= 3) *range = {at(0), at(2)};
      break;
    default:
      break;
  }
  return values;
}

// Frames a second that no camera reaches: a range up to beyond it has no top.
constexpr uint64_t kFastestCamera = 1000;

}  // namespace

void AddModesOfFormat(const spa_pod* param, std::vector<CameraMode>* modes) {
  uint32_t mediaType = 0, mediaSubtype = 0;
  if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Format) ||
      spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video) {
    return;
  }
  std::vector<uint32_t> formats{0};
  if (mediaSubtype == SPA_MEDIA_SUBTYPE_raw) {
    formats = Values<uint32_t>(param, SPA_FORMAT_VIDEO_format, SPA_TYPE_Id);
  }
  // A producer that draws any size (a test source, a converter) lists a range:
  // the size it prefers stands for it.
  std::vector<spa_rectangle> sizeRange;
  auto sizes = Values<spa_rectangle>(param, SPA_FORMAT_VIDEO_size, SPA_TYPE_Rectangle, &sizeRange);
  if (!sizeRange.empty()) sizes.push_back(sizeRange[0]);
  // A camera's range of rates gives its fastest; a producer that runs at any
  // rate (one with no real top) gives the rate it prefers.
  std::vector<spa_fraction> rateRange;
  auto rates = Values<spa_fraction>(param, SPA_FORMAT_VIDEO_framerate, SPA_TYPE_Fraction, &rateRange);
  if (!rateRange.empty()) {
    const spa_fraction& top = rateRange[1];
    const bool bounded = top.denom != 0 && static_cast<uint64_t>(top.num) <= kFastestCamera * top.denom;
    rates.push_back(bounded ? top : rateRange[0]);
  }
  for (uint32_t format : formats) {
    for (const spa_rectangle& size : sizes) {
      for (const spa_fraction& rate : rates) {
        if (size.width == 0 || size.height == 0 || rate.num == 0 || rate.denom == 0) continue;
        CameraMode mode;
        mode.subtype = mediaSubtype;
        mode.format = format;
        mode.width = static_cast<int>(size.width);
        mode.height = static_cast<int>(size.height);
        mode.rateNumerator = static_cast<int>(rate.num);
        mode.rateDenominator = static_cast<int>(rate.denom);
        bool seen = false;
        for (const CameraMode& m : *modes) seen = seen || m == mode;
        if (!seen && mode.width > 0 && mode.height > 0 && mode.rateNumerator > 0 && mode.rateDenominator > 0) {
          modes->push_back(mode);
        }
      }
    }
  }
}

bool CapabilityOfMode(const CameraMode& mode, CapabilityDescription* cap) {
  if (mode.width <= 0 || mode.height <= 0 || mode.rateNumerator <= 0 || mode.rateDenominator <= 0) return false;
  int bits = 0;
  uint32_t fourcc = 0;
  bool topDown = false;
  if (mode.subtype == SPA_MEDIA_SUBTYPE_raw) {
    for (const RawLayout& layout : kRawLayouts) {
      if (mode.format == layout.format) {
        bits = layout.bits;
        fourcc = layout.fourcc;
        topDown = layout.topDown;
      }
    }
  } else {
    for (const Compressed& c : kCompressed) {
      if (mode.subtype == c.subtype) {
        bits = c.bits;
        fourcc = c.fourcc;
      }
    }
  }
  if (bits == 0) return false;
  *cap = CapabilityDescription();
  cap->kind = ORVEL_CAP_VIDEOINFO;
  cap->width = mode.width;
  cap->height = topDown ? -mode.height : mode.height;
  cap->bits = bits;
  cap->fourcc = fourcc;
  // 100 ns units per frame, rounded to nearest.
  cap->avgTimePerFrame = (static_cast<REFERENCE_TIME>(10000000) * mode.rateDenominator + mode.rateNumerator / 2) /
                         mode.rateNumerator;
  return true;
}

const spa_pod* FormatOfMode(const CameraMode& mode, spa_pod_builder* builder) {
  spa_rectangle size = SPA_RECTANGLE(static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height));
  spa_fraction rate = SPA_FRACTION(static_cast<uint32_t>(mode.rateNumerator),
                                   static_cast<uint32_t>(mode.rateDenominator));
  spa_pod_frame frame;
  spa_pod_builder_push_object(builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_add(builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                      SPA_POD_Id(mode.subtype), 0);
  if (mode.subtype == SPA_MEDIA_SUBTYPE_raw) {
    spa_pod_builder_add(builder, SPA_FORMAT_VIDEO_format, SPA_POD_Id(mode.format), 0);
  }
  spa_pod_builder_add(builder, SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                      SPA_POD_Fraction(&rate), 0);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(builder, &frame));
}

}  // namespace standin

/*
 * Translates camera modes between GStreamer's caps and DirectShow's capabilities. Caps are first
 * expanded into a flat list of modes, each with one format, size and rate; a mode is then looked
 * up in two constant tables to get its bit count and FourCC. A mode keeps GStreamer's own spelling
 * of media and format, which is what allows caps to be built back from it when a stream is set up.
 * The functions share no state beyond the tables.
 */
#include "platform/standin/cameras/camera_modes.h"

#include <cstring>

#include "platform/standin/media_type.h"
#include "platform/standin/scenario.h"

namespace standin {
namespace {

// The first character lands in the lowest byte, so "YUY2" gives 0x32595559. The array reference
// admits only four-character literals, and the unsigned casts keep a high byte from spreading its
// sign.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

struct RawLayout {
  const char* format;
  // Averaged over all planes: at 12 bits, a 640x480 NV12 frame takes 460800 bytes. It must not be
  // 0, which CapabilityOfMode reads as "not found".
  int bits;
  uint32_t fourcc;
  bool topDown;  // an RGB DIB: the rows' order shows in the sign of biHeight
};

// GStreamer raw formats with a DirectShow name. BGR, BGRx are the byte orders
// of RGB24, RGB32; the RGB orders have no such name and are not listed.
constexpr RawLayout kRawLayouts[] = {
    {"YUY2", 16, FourCC("YUY2"), false}, {"UYVY", 16, FourCC("UYVY"), false},
    {"YVYU", 16, FourCC("YVYU"), false}, {"BGR", 24, BI_RGB, true},
    {"BGRx", 32, BI_RGB, true},          {"BGRA", 32, BI_RGB, true},
    {"NV12", 12, FourCC("NV12"), false}, {"NV21", 12, FourCC("NV21"), false},
    {"I420", 12, FourCC("I420"), false}, {"YV12", 12, FourCC("YV12"), false},
    {"GRAY8", 8, FourCC("Y800"), false},
};

struct Compressed {
  const char* media;
  // Compressed frames have no fixed size per pixel, but the value still matters: it must not be 0,
  // and a request to SetFormat has to repeat it to match.
  int bits;
  uint32_t fourcc;
};
constexpr Compressed kCompressed[] = {
    {"image/jpeg", 24, FourCC("MJPG")},
    {"video/x-h264", 24, FourCC("H264")},
};

// Calls `each` with every value a field holds: itself, or each entry of a list.
template <class Each>
void ForEachValue(const GValue* value, Each each) {
  if (!value) return;
  // Only lists are expanded. A range arrives as a single value, and the callers' type checks then
  // discard integer ranges.
  if (GST_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) each(gst_value_list_get_value(value, i));
  } else {
    each(value);
  }
}

void AddRate(const GValue* rate, std::vector<std::pair<int, int>>* rates) {
  if (GST_VALUE_HOLDS_FRACTION(rate)) {
    int n = gst_value_get_fraction_numerator(rate), d = gst_value_get_fraction_denominator(rate);
    // Drops 0/1, which GStreamer uses for a variable rate and which has no frame duration.
    if (n > 0 && d > 0) rates->emplace_back(n, d);
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(rate)) {
    const GValue* fastest = gst_value_get_fraction_range_max(rate);
    // A range of 1/1 to 30/1 yields 30/1; going through the fraction branch again applies the same
    // check for positive terms.
    AddRate(fastest, rates);
  }
}

}  // namespace

std::vector<CameraMode> ModesOfCaps(const GstCaps* caps) {
  std::vector<CameraMode> modes;
  if (!caps || gst_caps_is_any(caps)) return modes;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    std::vector<std::string> formats;
    ForEachValue(gst_structure_get_value(s, "format"), [&](const GValue* v) {
      if (G_VALUE_HOLDS_STRING(v)) formats.emplace_back(g_value_get_string(v));
    });
    // Compressed formats carry no format field. One empty entry lets the loops below run once for
    // them instead of not at all.
    if (formats.empty()) formats.emplace_back();
    std::vector<int> widths, heights;
    ForEachValue(gst_structure_get_value(s, "width"), [&](const GValue* v) {
      if (G_VALUE_HOLDS_INT(v)) widths.push_back(g_value_get_int(v));
    });
    ForEachValue(gst_structure_get_value(s, "height"), [&](const GValue* v) {
      if (G_VALUE_HOLDS_INT(v)) heights.push_back(g_value_get_int(v));
    });
    std::vector<std::pair<int, int>> rates;
    ForEachValue(gst_structure_get_value(s, "framerate"), [&](const GValue* v) { AddRate(v, &rates); });
    // A structure without a usable rate is skipped whole, since a capability has to state a time
    // per frame.
    if (rates.empty()) continue;
    for (const std::string& format : formats) {
      // Widths and heights are combined freely: two of each give four sizes, and with two formats
      // and three rates 24 modes.
      for (int width : widths) {
        for (int height : heights) {
          for (const auto& rate : rates) {
            CameraMode mode;
            mode.media = gst_structure_get_name(s);
            mode.format = format;
            mode.width = width;
            mode.height = height;
            mode.rateNumerator = rate.first;
            mode.rateDenominator = rate.second;
            bool seen = false;
            // Different structures can repeat a mode, for instance when they differ only in their
            // memory features; the first occurrence keeps its place.
            for (const CameraMode& m : modes) seen = seen || m == mode;
            if (!seen && width > 0 && height > 0) modes.push_back(mode);
          }
        }
      }
    }
  }
  return modes;
}

bool CapabilityOfMode(const CameraMode& mode, CapabilityDescription* cap) {
  // The rate's numerator is a divisor below, so zero must not get past here. For 30000/1001 the
  // time per frame is (10000000 * 1001 + 15000) / 30000 = 333667; the product needs 64 bits.
  if (mode.width <= 0 || mode.height <= 0 || mode.rateNumerator <= 0 || mode.rateDenominator <= 0) return false;
  int bits = 0;
  uint32_t fourcc = 0;
  bool topDown = false;
  if (mode.media == "video/x-raw") {
    for (const RawLayout& layout : kRawLayouts) {
      if (mode.format == layout.format) {
        bits = layout.bits;
        fourcc = layout.fourcc;
        topDown = layout.topDown;
      }
    }
  } else {
    for (const Compressed& c : kCompressed) {
      if (mode.media == c.media) {
        bits = c.bits;
        fourcc = c.fourcc;
      }
    }
  }
  // Neither table knows the format; the caller's capability is left as it was.
  if (bits == 0) return false;
  *cap = CapabilityDescription();
  cap->kind = ORVEL_CAP_VIDEOINFO;
  cap->width = mode.width;
  // BGR at 640x480 gets a height of -480, YUY2 gets 480.
  cap->height = topDown ? -mode.height : mode.height;
  cap->bits = bits;
  cap->fourcc = fourcc;
  // 100 ns units per frame, rounded to nearest.
  cap->avgTimePerFrame = (static_cast<REFERENCE_TIME>(10000000) * mode.rateDenominator + mode.rateNumerator / 2) /
                         mode.rateNumerator;
  return true;
}

GstCapsRef CapsOfMode(const CameraMode& mode) {
  GstStructure* s = gst_structure_new(mode.media.c_str(), "width", G_TYPE_INT, mode.width, "height", G_TYPE_INT,
                                      mode.height, "framerate", GST_TYPE_FRACTION, mode.rateNumerator,
                                      mode.rateDenominator, nullptr);
  // An empty format is left out altogether: as a field it would demand a format named by the empty
  // string, which compressed caps do not have.
  if (!mode.format.empty()) gst_structure_set(s, "format", G_TYPE_STRING, mode.format.c_str(), nullptr);
  GstCaps* caps = gst_caps_new_empty();
  // The caps take ownership of the structure, and the returned holder takes over the caps, so
  // nothing is freed here.
  gst_caps_append_structure(caps, s);
  return GstCapsRef(caps);
}

}  // namespace standin

/*
 * Turns what a V4L2 driver enumerates into the lists a DirectShow description is built from.
 * ProbeV4l2Device works on an open descriptor: it walks the pixel formats, the sizes of each
 * format and the intervals of each size, flattens them into V4l2Mode entries, then adds the
 * controls and analog inputs. DescribeV4l2Device needs no descriptor; it takes that result and
 * keeps only the modes CapabilityOfV4l2Mode can express. kLayouts decides for both the media
 * format and the capability, so a pixel format without a row there is probed but not described.
 */
#include "platform/video_sources/v4l2/v4l2_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/video_sources/v4l2/v4l2_controls.h"
#include "platform/video_sources/v4l2/v4l2_file.h"
#include "platform/video_sources/v4l2/v4l2_identity.h"
#include "platform/emulation/graph/media_type.h"
#include "platform/testing/scenario.h"

namespace standin {
namespace {

struct Layout {
  uint32_t pixelformat;
  int bits;
  uint32_t fourcc;
  // V4L2 delivers the top row first. An RGB bitmap header says so with a negative height, while
  // YUV and JPEG formats keep a positive one.
  bool topDown;
};

// Pixel formats with a DirectShow name. BGR24 and the 32-bit BGR orders are
// the byte orders of RGB24 and RGB32.
constexpr Layout kLayouts[] = {
    {V4L2_PIX_FMT_YUYV, 16, FourCC("YUY2"), false},
    {V4L2_PIX_FMT_UYVY, 16, FourCC("UYVY"), false},
    {V4L2_PIX_FMT_YVYU, 16, FourCC("YVYU"), false},
    {V4L2_PIX_FMT_NV12, 12, FourCC("NV12"), false},
    {V4L2_PIX_FMT_NV21, 12, FourCC("NV21"), false},
    {V4L2_PIX_FMT_YUV420, 12, FourCC("I420"), false},
    {V4L2_PIX_FMT_YVU420, 12, FourCC("YV12"), false},
    {V4L2_PIX_FMT_GREY, 8, FourCC("Y800"), false},
    {V4L2_PIX_FMT_BGR24, 24, BI_RGB, true},
    {V4L2_PIX_FMT_XBGR32, 32, BI_RGB, true},
    {V4L2_PIX_FMT_ABGR32, 32, BI_RGB, true},
    {V4L2_PIX_FMT_BGR32, 32, BI_RGB, true},
    {V4L2_PIX_FMT_MJPEG, 24, FourCC("MJPG"), false},
    {V4L2_PIX_FMT_JPEG, 24, FourCC("MJPG"), false},
};

// Enough of a device's list that a broken driver cannot make us loop forever.
constexpr uint32_t kMaxEntries = 256;
// Modes of one device at most: far beyond any real camera's, and a bound on
// the time and memory a driver that answers every index can cost.
constexpr size_t kMaxModes = 1024;

// A driver that answers an index it has no entry for with another entry (its
// first, the last one again) would repeat itself up to kMaxEntries times at
// every level: its list ends where an answer does not echo the index asked or
// says what the one before it said.
template <typename Entry>
bool Repeats(const Entry& answer, uint32_t index, const Entry* previous) {
  // A correct driver leaves the index as asked, so a changed one means the answer belongs to
  // another entry.
  if (answer.index != index) return true;
  if (!previous) return false;
  // The index is the one field that has to differ, so it is evened out before all bytes are
  // compared. Callers zero each entry before the call, so bytes the driver leaves alone compare
  // equal.
  Entry same = answer;
  same.index = previous->index;
  return std::memcmp(&same, previous, sizeof same) == 0;
}

// A discrete size (steps 0), or a range with its largest size.
struct FrameSize {
  uint32_t width, height;
  uint32_t minWidth = 0, minHeight = 0, stepWidth = 0, stepHeight = 0;
};

// Asks for index 0, 1, 2 and so on until the driver fails or repeats itself. A format whose first
// query fails gives an empty list and so no modes at all.
std::vector<FrameSize> FrameSizes(int fd, uint32_t pixelformat) {
  std::vector<FrameSize> sizes;
  v4l2_frmsizeenum previous{};
  for (uint32_t i = 0; i < kMaxEntries; ++i) {
    v4l2_frmsizeenum size{};
    size.index = i;
    size.pixel_format = pixelformat;
    if (V4l2Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0 || Repeats(size, i, i ? &previous : nullptr)) break;
    previous = size;
    if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.push_back({size.discrete.width, size.discrete.height});
    } else {
      const v4l2_frmsize_stepwise& range = size.stepwise;
      FrameSize ranged{range.max_width, range.max_height};
      const bool continuous = size.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
      // A range that is one size, or whose steps do not reach its ends, is
      // its largest size alone.
      if (range.min_width && range.min_height && range.min_width <= range.max_width &&
          range.min_height <= range.max_height && (continuous || (range.step_width && range.step_height))) {
        // Steps are nonzero from here on, so the remainders below cannot divide by zero. A range
        // that fails the test above keeps its default steps of 0 and stands for its largest size.
        ranged.minWidth = range.min_width;
        ranged.minHeight = range.min_height;
        ranged.stepWidth = continuous ? 1 : range.step_width;
        ranged.stepHeight = continuous ? 1 : range.step_height;
        // Widths 160 to 1280 in steps of 16 pass, as 1120 % 16 is 0. With a largest width of 1290,
        // 1130 % 16 is 10, and only the largest size is kept.
        if ((range.max_width - range.min_width) % ranged.stepWidth ||
            (range.max_height - range.min_height) % ranged.stepHeight ||
            (range.min_width == range.max_width && range.min_height == range.max_height)) {
          // Zero steps alone mark a single size: CapabilityOfV4l2Mode tests them and then ignores
          // the minimum, which stays set here.
          ranged.stepWidth = ranged.stepHeight = 0;
        }
      }
      sizes.push_back(ranged);
      // A stepwise or continuous answer describes the whole list in one entry, so there is no next
      // index to ask.
      break;
    }
  }
  return sizes;
}

// Discrete intervals, or a range as its shortest and longest.
struct FrameIntervalList {
  std::vector<v4l2_fract> discrete;
  v4l2_fract shortest{0, 0}, longest{0, 0};
};

bool Positive(const v4l2_fract& f) { return f.numerator && f.denominator; }

// Intervals depend on both format and size. For a ranged size the caller passes the largest one,
// so the answer holds for that size.
FrameIntervalList FrameIntervals(int fd, uint32_t pixelformat, uint32_t width, uint32_t height) {
  FrameIntervalList intervals;
  v4l2_frmivalenum previous{};
  for (uint32_t i = 0; i < kMaxEntries; ++i) {
    v4l2_frmivalenum interval{};
    interval.index = i;
    interval.pixel_format = pixelformat;
    interval.width = width;
    interval.height = height;
    if (V4l2Ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0 || Repeats(interval, i, i ? &previous : nullptr))
      break;
    previous = interval;
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      intervals.discrete.push_back(interval.discrete);
    } else {
      const v4l2_fract& min = interval.stepwise.min;
      const v4l2_fract& max = interval.stepwise.max;
      // Compares the fractions by cross-multiplying, in 64 bits so that the products cannot
      // overflow. For 1/30 and 1/5 that is 1 * 5 < 1 * 30, a true range. Equal ends are one
      // interval and go to the other branch.
      if (Positive(min) && Positive(max) &&
          static_cast<uint64_t>(min.numerator) * max.denominator <
              static_cast<uint64_t>(max.numerator) * min.denominator) {
        intervals.shortest = min;
        intervals.longest = max;
      } else {
        intervals.discrete.push_back(min);  // the fastest
      }
      break;
    }
  }
  return intervals;
}

// Compares the fields as the driver gave them, so 1/30 and 2/60 count as two modes. A field added
// to V4l2Mode belongs here too, or modes that differ only in it are dropped as duplicates.
bool SameMode(const V4l2Mode& a, const V4l2Mode& b) {
  return a.pixelformat == b.pixelformat && a.width == b.width && a.height == b.height &&
         a.intervalNumerator == b.intervalNumerator && a.intervalDenominator == b.intervalDenominator &&
         a.compressed == b.compressed && a.minWidth == b.minWidth && a.minHeight == b.minHeight &&
         a.stepWidth == b.stepWidth && a.stepHeight == b.stepHeight &&
         a.maxIntervalNumerator == b.maxIntervalNumerator && a.maxIntervalDenominator == b.maxIntervalDenominator;
}

// A device's modes as its lists offer them, each once.
struct ModeList {
  std::vector<V4l2Mode>* modes;
  size_t offered = 0;  // duplicates too: a driver that cycles through a few entries ends as well

  // Adds `mode` unless listed already; false once the device has offered as
  // many as it may.
  bool Add(const V4l2Mode& mode) {
    // Two limits: 1024 distinct modes, or 4096 offers counting duplicates. The 4097th offer is
    // refused even if few modes are listed.
    if (modes->size() >= kMaxModes || ++offered > 4 * kMaxModes) return false;
    for (const V4l2Mode& m : *modes) {
      if (SameMode(m, mode)) return true;
    }
    modes->push_back(mode);
    // The mode that fills the list is kept, and false then tells the caller to stop enumerating.
    return modes->size() < kMaxModes;
  }
};

// Only `text` is lowered, so `word` has to be in lower case already. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF.
bool Contains(const std::string& text, const char* word) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find(word) != std::string::npos;
}

}  // namespace

// The denominator must not be 0; CapabilityOfV4l2Mode checks that first. For 1001/30000 the sum is
// 10010015000, which divided by 30000 gives 333667, where plain truncation would give 333666.
REFERENCE_TIME V4l2IntervalTime(uint32_t numerator, uint32_t denominator) {
  // 100 ns units per frame, rounded to nearest.
  return static_cast<REFERENCE_TIME>((10000000ull * numerator + denominator / 2) / denominator);
}

bool V4l2MediaFormat(uint32_t pixelformat, uint32_t* fourcc, int* bits) {
  for (const Layout& layout : kLayouts) {
    if (layout.pixelformat != pixelformat) continue;
    *fourcc = layout.fourcc;
    *bits = layout.bits;
    return true;
  }
  return false;
}

bool CapabilityOfV4l2Mode(const V4l2Mode& mode, CapabilityDescription* cap) {
  // The capability's sizes are signed 32-bit and the height may be negated, so larger values are
  // refused. On false, `cap` is left as it was.
  if (mode.width == 0 || mode.height == 0 || mode.width > 0x7fffffff || mode.height > 0x7fffffff ||
      mode.intervalNumerator == 0 || mode.intervalDenominator == 0) {
    return false;
  }
  for (const Layout& layout : kLayouts) {
    if (layout.pixelformat != mode.pixelformat) continue;
    *cap = CapabilityDescription();
    cap->kind = ORVEL_CAP_VIDEOINFO;
    cap->width = static_cast<int32_t>(mode.width);
    // A 640x480 BGR24 mode gets height -480, a YUYV one 480. V4l2Pin::Choose reads the sign back
    // from here to keep the row order.
    cap->height = layout.topDown ? -static_cast<int32_t>(mode.height) : static_cast<int32_t>(mode.height);
    cap->bits = layout.bits;
    cap->fourcc = layout.fourcc;
    cap->avgTimePerFrame = V4l2IntervalTime(mode.intervalNumerator, mode.intervalDenominator);
    if (mode.stepWidth && mode.stepHeight) {
      cap->minWidth = static_cast<int32_t>(mode.minWidth);
      cap->minHeight = static_cast<int32_t>(mode.minHeight);
      cap->maxWidth = static_cast<int32_t>(mode.width);
      cap->maxHeight = static_cast<int32_t>(mode.height);
      // The minimum sizes fit because they are no larger than the maximum checked above; the steps
      // have no such bound and are clamped.
      cap->granularityX = static_cast<int32_t>(std::min<uint32_t>(mode.stepWidth, 0x7fffffff));
      cap->granularityY = static_cast<int32_t>(std::min<uint32_t>(mode.stepHeight, 0x7fffffff));
    }
    if (mode.maxIntervalNumerator && mode.maxIntervalDenominator) {
      // The mode lists the shortest interval of its range, so that is the minimum too. From 1/30
      // to 1/5 this gives 333333 to 2000000.
      cap->minFrameInterval = cap->avgTimePerFrame;
      cap->maxFrameInterval = V4l2IntervalTime(mode.maxIntervalNumerator, mode.maxIntervalDenominator);
    }
    return true;
  }
  return false;
}

// The order of the tests decides when a name holds several words: "Composite/S-Video" is taken as
// S-Video. A result of 0 keeps the input off the crossbar.
int32_t ConnectorOfV4l2Input(const V4l2Input& input) {
  if (input.type == V4L2_INPUT_TYPE_TUNER) return PhysConn_Video_Tuner;
  if (input.type != V4L2_INPUT_TYPE_CAMERA) return 0;
  if (Contains(input.name, "s-video") || Contains(input.name, "svideo")) return PhysConn_Video_SVideo;
  if (Contains(input.name, "composite")) return PhysConn_Video_Composite;
  if (Contains(input.name, "component")) return PhysConn_Video_YRYBY;
  if (Contains(input.name, "scart")) return PhysConn_Video_SCART;
  if (Contains(input.name, "hdmi") || Contains(input.name, "sdi")) return PhysConn_Video_SerialDigital;
  return 0;
}

bool ProbeV4l2Device(int fd, const std::string& path, V4l2Device* device) {
  v4l2_capability capability{};
  if (V4l2Ioctl(fd, VIDIOC_QUERYCAP, &capability) != 0) return false;
  // `capabilities` covers the whole piece of hardware, `device_caps` only the node that is open,
  // when the driver reports it.
  uint32_t caps = capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
  // Metadata and output nodes of the same hardware are not cameras.
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  *device = V4l2Device();
  device->path = path;
  // The driver fills a fixed-size array, so strnlen ends the copy at the array's end even where no
  // terminator is found.
  device->card.assign(reinterpret_cast<const char*>(capability.card),
                      strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
  const std::string busInfo(reinterpret_cast<const char*>(capability.bus_info),
                            strnlen(reinterpret_cast<const char*>(capability.bus_info), sizeof capability.bus_info));
  device->id = V4l2DeviceId(path, device->card, busInfo);
  ModeList list{&device->modes};
  v4l2_fmtdesc previous{};
  bool full = false;
  for (uint32_t f = 0; f < kMaxEntries && !full; ++f) {
    v4l2_fmtdesc format{};
    format.index = f;
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (V4l2Ioctl(fd, VIDIOC_ENUM_FMT, &format) != 0 || Repeats(format, f, f ? &previous : nullptr)) break;
    previous = format;
    // `full` is tested at every level, so once the mode list is full the driver gets no more size
    // or interval queries.
    for (const FrameSize& size : FrameSizes(fd, format.pixelformat)) {
      if (full) break;
      FrameIntervalList intervals = FrameIntervals(fd, format.pixelformat, size.width, size.height);
      // A device that states no interval: say 30 frames a second.
      if (intervals.discrete.empty() && !Positive(intervals.shortest)) intervals.discrete.push_back(v4l2_fract{1, 30});
      V4l2Mode mode;
      mode.pixelformat = format.pixelformat;
      mode.width = size.width;
      mode.height = size.height;
      mode.minWidth = size.minWidth;
      mode.minHeight = size.minHeight;
      mode.stepWidth = size.stepWidth;
      mode.stepHeight = size.stepHeight;
      mode.compressed = (format.flags & V4L2_FMT_FLAG_COMPRESSED) != 0;
      if (Positive(intervals.shortest)) {
        mode.intervalNumerator = intervals.shortest.numerator;
        mode.intervalDenominator = intervals.shortest.denominator;
        mode.maxIntervalNumerator = intervals.longest.numerator;
        mode.maxIntervalDenominator = intervals.longest.denominator;
        full = !list.Add(mode);
      }
      // This list is empty when a range was found, so a size gives either one ranged mode or one
      // mode per discrete interval.
      for (const v4l2_fract& interval : intervals.discrete) {
        if (full) break;
        mode.intervalNumerator = interval.numerator;
        mode.intervalDenominator = interval.denominator;
        full = !list.Add(mode);
      }
    }
  }
  std::vector<V4l2Input> inputs;
  bool analog = false;
  for (uint32_t i = 0; i < kMaxEntries; ++i) {
    v4l2_input input{};
    input.index = i;
    if (V4l2Ioctl(fd, VIDIOC_ENUMINPUT, &input) != 0) break;
    V4l2Input in;
    in.index = input.index;
    in.name.assign(reinterpret_cast<const char*>(input.name),
                   strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
    in.type = input.type;
    // A single input with a connector is enough to give the device a crossbar.
    analog = analog || ConnectorOfV4l2Input(in) != 0;
    inputs.push_back(in);
  }
  device->controls = ProbeV4l2Controls(fd);
  // A webcam's one sensor input is no crossbar; a card's analog inputs are.
  if (analog) {
    for (const V4l2Input& in : inputs) {
      // Inputs without a connector are left out, so a position in this list may differ from the
      // driver's index. If input 0 is a sensor and input 1 is composite, position 0 holds index 1,
      // which V4l2Crossbar::Route passes to the driver.
      if (ConnectorOfV4l2Input(in) != 0) device->inputs.push_back(in);
    }
  }
  return true;
}

DeviceDescription DescribeV4l2Device(const V4l2Device& found) {
  // The description gets its own copy, whose modes are rebuilt below; `found` stays untouched.
  auto device = std::make_shared<V4l2Device>(found);
  device->modes.clear();
  DeviceDescription description;
  description.friendlyName = found.card;
  description.devicePath = found.path;
  description.deviceId = found.id;
  description.capsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  for (const V4l2Mode& mode : found.modes) {
    CapabilityDescription cap;
    // A mode that cannot be expressed is skipped in both lists. V4l2Pin::Choose uses one index for
    // caps and modes, so they have to stay parallel.
    if (!CapabilityOfV4l2Mode(mode, &cap)) continue;
    description.caps.push_back(cap);
    device->modes.push_back(mode);
  }
  description.hasCrossbar = !found.inputs.empty();
  description.crossbarInputs.clear();
  description.crossbarOutputs.clear();
  // One entry per input in the same order, as the crossbar's input pin number indexes `inputs`
  // directly.
  for (const V4l2Input& input : found.inputs) description.crossbarInputs.push_back({ConnectorOfV4l2Input(input)});
  if (description.hasCrossbar) description.crossbarOutputs.push_back({PhysConn_Video_VideoDecoder});
  description.v4l2 = std::move(device);
  return description;
}

}  // namespace standin

// A V4L2 capture device as discovery found it: its modes (one per pixel
// format, frame size and frame interval) and its video inputs, and how they
// read in DirectShow's terms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_sources/registry.h"

namespace standin {

struct V4l2Mode {
  uint32_t pixelformat = 0;
  uint32_t width = 0, height = 0;
  uint32_t intervalNumerator = 0, intervalDenominator = 1;  // seconds per frame
  bool compressed = false;  // frames of any length, not one of a fixed size
  // A device that scales lists a range of sizes (stepwise or continuous): as
  // listed, width x height is its largest; steps 0 for one size.
  uint32_t minWidth = 0, minHeight = 0, stepWidth = 0, stepHeight = 0;
  // And a range of intervals: as listed, the interval above is its shortest;
  // maxIntervalDenominator 0 for one interval.
  uint32_t maxIntervalNumerator = 0, maxIntervalDenominator = 0;
};

struct V4l2Input {
  uint32_t index = 0;  // VIDIOC_S_INPUT's
  std::string name;
  uint32_t type = 0;  // V4L2_INPUT_TYPE_*
};

// A device control under the name of a property of IAMVideoProcAmp or
// IAMCameraControl, with the control that switches its automatic mode.
struct V4l2Control {
  bool camera = false;  // IAMCameraControl's property, else IAMVideoProcAmp's
  long property = 0;
  uint32_t id = 0;      // V4L2_CID_* of the value
  uint32_t autoId = 0;  // V4L2_CID_* of its automatic mode; 0 for none
  int32_t autoOn = 1, autoOff = 0;  // the values of autoId that set either mode
  uint32_t autoValues = 1u << 1;    // bit n: autoId's value n means automatic
  bool canManual = true;            // false when autoId's menu has no manual mode
};

struct V4l2Device {
  std::string path;
  std::string card;
  std::string id;  // V4l2DeviceId's
  std::vector<V4l2Mode> modes;    // parallel to the description's caps
  std::vector<V4l2Input> inputs;  // parallel to the crossbar's inputs; empty without one
  std::vector<V4l2Control> controls;  // in the order of the interfaces' properties
};

// An interval in 100 ns units (REFERENCE_TIME), rounded to nearest.
REFERENCE_TIME V4l2IntervalTime(uint32_t numerator, uint32_t denominator);

// The FourCC (BI_RGB for RGB) and bit count the media type of `pixelformat`
// has; false for a pixel format without a DirectShow meaning.
bool V4l2MediaFormat(uint32_t pixelformat, uint32_t* fourcc, int* bits);

// The capability that lists `mode`, with its ranges of size and interval: false for a pixel format without a
// DirectShow meaning. Raw bytes keep their layout (BGR24, BGR32 as RGB24, RGB32
// with rows top-down); others go under their FourCC.
bool CapabilityOfV4l2Mode(const V4l2Mode& mode, CapabilityDescription* cap);

// The crossbar connector an input stands for (PhysConn_Video_*): a tuner's
// type, else what its name says; 0 for none (a camera's own sensor).
int32_t ConnectorOfV4l2Input(const V4l2Input& input);

// What an open device file says of itself; false when it is not a capture
// device that streams.
bool ProbeV4l2Device(int fd, const std::string& path, V4l2Device* device);

// The device's description for the registry: caps from its modes, a crossbar
// when it has analog inputs, `v4l2` set.
DeviceDescription DescribeV4l2Device(const V4l2Device& device);

}  // namespace standin

// A PipeWire camera's controls as IAMVideoProcAmp's and IAMCameraControl's
// properties: the node's PropInfo params say which it has and their ranges,
// its Props param holds their values, and a Props param set on the node
// changes them. SPA_PROP_brightness, contrast, saturation, hue, gamma,
// sharpness, gain and exposure map by id; a camera plug-in's own properties
// map by name ("Focus, Absolute", "Zoom", "White Balance Temperature", ...).
//
// Units: an Int property is in the node's own units, as its PropInfo gives
// them. A Float property is in thousandths of the node's unit: 1.5 is 1500,
// its range and default likewise, and its step is 1 (the Step choice's step
// in thousandths when it has one), or where floats lie a thousandth apart or
// more (past 8192 units), the smallest step a float holds exactly (125 times
// a power of two). One whose range in thousandths does not fit 32 bits is
// left out. A value set is done once the node reports it as a float holds
// it. PipeWire properties have no automatic mode: each offers Manual only.
//
// Every call waits on the daemon for one round trip at most kControlLimitNs
// (and a Set, until the node's Props show the value, as long at most); once a
// round trip has gone unanswered, the calls after it fail at once until the
// daemon answers it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_sources/camera_controls.h"

namespace standin {

constexpr int64_t kControlLimitNs = 750 * 1000 * 1000;

struct PipeWireControl {
  bool camera;        // IAMCameraControl's, else IAMVideoProcAmp's
  long property;
  uint32_t propId;    // the node's SPA_PROP_*
  bool isFloat;       // values scaled by 1000
  long min, max, step, defaultValue;
};

// The controls the node of `serial` offers now, in no particular order; none
// when the daemon does not answer in time.
std::vector<PipeWireControl> ProbePipeWireControls(const std::string& serial);

// One interface's properties over the node's Props, the node named by its
// serial. Any thread.
class PipeWireControlBackend : public CameraControlBackend<PipeWireControl> {
 public:
  using CameraControlBackend::CameraControlBackend;

  HRESULT Range(long property, ControlRange* range) const override;
  HRESULT Get(long property, long* value, long* flags) const override;
  HRESULT Set(long property, long value, long flags) override;
};

}  // namespace standin

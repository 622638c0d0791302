// What the control backends of a camera share, whichever way they reach the
// device (V4L2 ioctls, PipeWire's Props): which device, and its controls of one
// interface, each under the property it stands for. A `Control` has the
// property (`property`) and whether it is IAMCameraControl's (`camera`).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/video_sources/video_controls.h"

namespace standin {

template <class Control>
class CameraControlBackend : public ControlBackend {
 public:
  // `address`: where the device is, for its own calls (a V4L2 device's path,
  // a PipeWire node's serial).
  CameraControlBackend(std::string address, std::vector<Control> controls)
      : address_(std::move(address)), controls_(std::move(controls)) {}

 protected:
  // The control of `property`; null when the device has none.
  const Control* Find(long property) const {
    for (const Control& control : controls_) {
      if (control.property == property) return &control;
    }
    return nullptr;
  }

  const std::string address_;
  const std::vector<Control> controls_;
};

// The backend, made as Backend(address, controls), of those of a device's
// `controls` that are IAMCameraControl's (`camera`) or else IAMVideoProcAmp's;
// null when there are none, so that the filter does not offer the interface.
template <class Backend, class Control>
std::unique_ptr<ControlBackend> ControlsOfInterface(const std::string& address, const std::vector<Control>& controls,
                                                    bool camera) {
  std::vector<Control> mine;
  for (const Control& control : controls) {
    if (control.camera == camera) mine.push_back(control);
  }
  if (mine.empty()) return nullptr;
  return std::make_unique<Backend>(address, std::move(mine));
}

}  // namespace standin

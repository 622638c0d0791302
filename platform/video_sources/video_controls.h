// The stand-in's capture filters answer IAMVideoProcAmp and IAMCameraControl
// through the controls they share with the fake Windows device.
#pragma once

#include "platform/controls/video_controls.h"

namespace standin {

using orvel::ControlBackend;
using orvel::ControlInterface;
using orvel::ControlRange;
using orvel::ControlTable;
using orvel::DeviceControls;

}  // namespace standin

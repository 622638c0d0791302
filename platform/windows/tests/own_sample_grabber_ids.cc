// The identifiers as our own declarations give them (this program is built
// with ORVEL_OWN_SAMPLE_GRABBER).
#include "platform/directshow.h"

extern "C" void OwnSampleGrabberIds(GUID ids[4]) {
  ids[0] = IID_ISampleGrabber;
  ids[1] = IID_ISampleGrabberCB;
  ids[2] = CLSID_SampleGrabber;
  ids[3] = CLSID_NullRenderer;
}

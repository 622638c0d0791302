// The table a test library attaches to; nothing here runs until one does.
#include "platform/test_seam.h"

#include "platform/emulation/com/com_runtime.h"
#include "platform/emulation/com/fork_safety.h"
#include "platform/emulation/com/live_objects.h"
#include "platform/emulation/graph/filter_graph.h"
#include "platform/sample_pool.h"
#include "platform/video_sources/camera_devices.h"
#include "platform/video_sources/registry.h"
#include "platform/video_sources/v4l2/v4l2_calls.h"

namespace standin {
namespace {

// Never destroyed, as a lock held across fork must not be.
ProcessLock& FaultTableLock() {
  // Made on the first call, not at load; the language lets one thread do that while others wait,
  // and later calls return the same lock.
  static ProcessLock* lock = new ProcessLock(ProcessLockRank::kFaultTable, "fault table");
  return *lock;
}

}  // namespace
}  // namespace standin

// Filled by position, so entries must keep the order of TestSeam's members. Many share a
// signature, such as resetDevices and clearDevices, or comDepth and mtaUsages, so swapping two of
// them still compiles and quietly calls the wrong one. A new member needs its entry at the same
// place here. The lambdas capture nothing, which lets them become plain function pointers; they
// wrap what is not a free function of the right type, such as the graph's methods.
extern "C" const standin::TestSeam orvel_test_seam = {
    sizeof(standin::TestSeam),
    &standin::faultCheck,
    standin::FaultTableLock,
    standin::VirtualCaptureCard,
    [] { return standin::Devices(); },
    [] { return standin::DevicesToEnumerate(); },
    standin::ListCameras,
    standin::ResetDevices,
    standin::ClearDevices,
    standin::AddDevice,
    standin::RemoveDevice,
    standin::EditDeviceImpl,
    standin::SetV4l2Calls,
    standin::ResetUnbalancedUninitializations,
    standin::ResetApartmentChecks,
    standin::ComDepth,
    standin::CallsOutsideApartment,
    standin::MtaUsages,
    standin::LiveTaskAllocations,
    standin::LiveObjects,
    [] { return orvel::SampleBlock::Live(); },
    standin::CameraFramesRefused,
    standin::CameraFramesCopied,
    standin::QueryNewestGraph,
    [](const standin::FilterGraph& graph) { return graph.Filters(); },
    [](const standin::FilterGraph& graph, int i) { return graph.FilterName(i); },
    [](const standin::FilterGraph& graph) { return graph.IsRunning(); },
    [](standin::FilterGraph& graph) -> IMediaEventSink* { return &graph; },
};

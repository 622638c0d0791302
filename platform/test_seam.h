// What the stand-in lends a test library: its device list, its counters, its
// newest graph and the hook that injects faults. The module exports this one
// table (orvel_test_seam) and holds no test interface of its own; the test
// library (platform/testing/) attaches to it, whether linked into a test
// program or loaded beside the module a script imported. Both are built from
// the same tree: `size` refuses a table of another build's layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/emulation/fault_points.h"

struct orvel_v4l2_calls;

namespace standin {

struct DeviceDescription;
class FilterGraph;
class ProcessLock;

// Every member is a constant, so the table is whole before any constructor runs.
struct TestSeam {
  size_t size;  // sizeof(TestSeam)

  // Faults: the hook each fault point reads, and the lock the fault table
  // takes (fork takes it in its rank).
  std::atomic<FaultCheck>* faultCheck;
  ProcessLock& (*faultTableLock)();

  // The device list (video_sources/registry.h).
  DeviceDescription (*virtualCaptureCard)(const std::string& friendlyName);
  std::vector<DeviceDescription> (*devices)();
  std::vector<DeviceDescription> (*devicesToEnumerate)();
  void (*listCameras)(bool list);
  void (*resetDevices)();
  void (*clearDevices)();
  int (*addDevice)(DeviceDescription device);
  bool (*removeDevice)(int position);
  bool (*editDevice)(int position, void (*edit)(DeviceDescription&, void*), void* context);
  void (*setV4l2Calls)(const orvel_v4l2_calls* calls);

  // COM's bookkeeping (emulation/com/com_runtime.h).
  void (*resetUnbalancedUninitializations)();
  void (*resetApartmentChecks)();
  int (*comDepth)();
  int64_t (*callsOutsideApartment)();
  int (*mtaUsages)();
  int64_t (*liveTaskAllocations)();
  int64_t (*liveObjects)();
  int64_t (*liveSampleMemory)();

  // The machine's cameras' frame counters.
  int64_t (*cameraFramesRefused)();
  int64_t (*cameraFramesCopied)();

  // Runs `query` on the newest live graph under the live graphs' lock (so the
  // graph outlives it); false when there is none. The graph is opaque to the
  // test library (its class is the module's): these read it.
  bool (*onNewestGraph)(void (*query)(FilterGraph& graph, void* context), void* context);
  std::vector<ComPtr<IBaseFilter>> (*graphFilters)(const FilterGraph& graph);
  const char* (*graphFilterName)(const FilterGraph& graph, int i);
  bool (*graphRunning)(const FilterGraph& graph);
  IMediaEventSink* (*graphEvents)(FilterGraph& graph);
};

}  // namespace standin

extern "C" __attribute__((visibility("default"))) const standin::TestSeam orvel_test_seam;

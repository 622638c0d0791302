// What a test reads of the platform while it works: live objects, COM's
// bookkeeping, the newest graph, the cameras' frame counters.
#include "platform/emulation/graph/graph_walk.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/testing/seam.h"
#include "platform/video_sources/v4l2/v4l2_calls.h"

namespace {

using standin::FilterGraph;
using standin::Seam;

// Runs `query` on the newest live graph, or returns `none`.
template <class Result, class Query>
Result OnNewestGraph(Result none, Query query) {
  // The seam takes a plain function pointer, which cannot carry captures. So `run` travels as the
  // context pointer, and the captureless lambda casts it back to its own type and calls it.
  // Without a graph `run` is not called and `result` keeps `none`.
  Result result = none;
  auto run = [&](FilterGraph& graph) { result = query(graph); };
  Seam().onNewestGraph([](FilterGraph& graph, void* context) { (*static_cast<decltype(run)*>(context))(graph); },
                       &run);
  return result;
}

// A filter that fails to give its class counts as no match, and `actual` is then not read.
bool HasClass(IBaseFilter* filter, REFCLSID clsid) {
  CLSID actual;
  return SUCCEEDED(filter->GetClassID(&actual)) && actual == clsid;
}

}  // namespace

extern "C" {

int64_t orvel_live_objects(void) { return Seam().liveObjects(); }

int64_t orvel_live_sample_memory(void) { return Seam().liveSampleMemory(); }

int64_t orvel_live_task_allocations(void) { return Seam().liveTaskAllocations(); }

int orvel_com_depth(void) { return Seam().comDepth(); }

int64_t orvel_com_calls_outside_apartment(void) { return Seam().callsOutsideApartment(); }

int orvel_com_mta_usages(void) { return Seam().mtaUsages(); }

int64_t orvel_camera_frames_refused(void) { return Seam().cameraFramesRefused(); }

int64_t orvel_camera_frames_copied(void) { return Seam().cameraFramesCopied(); }

void orvel_scenario_set_v4l2_calls(const orvel_v4l2_calls* calls) { Seam().setV4l2Calls(calls); }

// -1 means there is no live graph, 0 a graph without filters.
int orvel_graph_filter_count(void) {
  return OnNewestGraph(-1, [](FilterGraph& g) { return static_cast<int>(Seam().graphFilters(g).size()); });
}

// The result type is spelled out because nullptr alone would deduce std::nullptr_t.
const char* orvel_graph_filter_name(int i) {
  return OnNewestGraph<const char*>(nullptr, [i](FilterGraph& g) { return Seam().graphFilterName(g, i); });
}

// 1 running, 0 not running, -1 no live graph.
int orvel_graph_is_running(void) {
  return OnNewestGraph(-1, [](FilterGraph& g) { return Seam().graphRunning(g) ? 1 : 0; });
}

// Connected means that the sample grabber's first input pin has a peer and its first output pin
// leads to a null renderer. Gives 1 or 0, or -1 without a live graph.
int orvel_graph_is_connected(void) {
  return OnNewestGraph(-1, [](FilterGraph& g) {
    for (ComPtr<IBaseFilter>& filter : Seam().graphFilters(g)) {
      // The first grabber found settles the answer; filters after it are not looked at.
      if (!HasClass(filter.Get(), CLSID_SampleGrabber)) continue;
      std::vector<ComPtr<IPin>> in = standin::PinsOf(filter.Get(), PINDIR_INPUT);
      std::vector<ComPtr<IPin>> out = standin::PinsOf(filter.Get(), PINDIR_OUTPUT);
      if (in.empty() || out.empty() || !standin::PeerOf(in[0].Get())) return 0;
      ComPtr<IPin> sink = standin::PeerOf(out[0].Get());
      // An unconnected output has no peer, so the owner is asked for only when there is one.
      ComPtr<IBaseFilter> renderer = sink ? standin::OwnerOf(sink.Get()) : nullptr;
      return renderer && HasClass(renderer.Get(), CLSID_NullRenderer) ? 1 : 0;
    }
    // A graph without a grabber counts as not connected.
    return 0;
  });
}

// -1 covers both a missing graph and a Notify that failed.
int orvel_graph_notify(int32_t code, int64_t param1, int64_t param2) {
  return OnNewestGraph(-1, [&](FilterGraph& g) {
    IMediaEventSink* sink = Seam().graphEvents(g);
    return SUCCEEDED(sink->Notify(code, static_cast<LONG_PTR>(param1), static_cast<LONG_PTR>(param2))) ? 0 : -1;
  });
}

}  // extern "C"

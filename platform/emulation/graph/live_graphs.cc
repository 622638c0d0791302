// The live filter graphs, newest last, and the observation queries on the newest.
#include <mutex>
#include <vector>

#include "platform/emulation/com/fork_safety.h"
#include "platform/emulation/graph/filter_graph.h"
#include "platform/emulation/graph/graph_walk.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/testing/scenario.h"

namespace standin {
namespace {

struct LiveGraphs {
  ProcessLock mutex{ProcessLockRank::kLiveGraphs, "live graphs"};
  std::vector<FilterGraph*> graphs;
};

// Never destroyed, as a lock held across fork must not be.
LiveGraphs& Graphs() {
  static LiveGraphs* graphs = new LiveGraphs;
  return *graphs;
}

// Runs `query` on the newest live graph, or returns `none`. The registry's lock
// is held throughout, so the graph's destructor waits for the query to end.
template <class Result, class Query>
Result OnNewestGraph(Result none, Query query) {
  LiveGraphs& live = Graphs();
  std::lock_guard<ProcessLock> lock(live.mutex);
  if (live.graphs.empty()) return none;
  return query(*live.graphs.back());
}

bool HasClass(IBaseFilter* filter, REFCLSID clsid) {
  CLSID actual;
  return SUCCEEDED(filter->GetClassID(&actual)) && actual == clsid;
}

}  // namespace

void RegisterGraph(FilterGraph* graph) {
  LiveGraphs& live = Graphs();
  std::lock_guard<ProcessLock> lock(live.mutex);
  live.graphs.push_back(graph);
}

void UnregisterGraph(FilterGraph* graph) {
  LiveGraphs& live = Graphs();
  std::lock_guard<ProcessLock> lock(live.mutex);
  for (auto it = live.graphs.begin(); it != live.graphs.end(); ++it) {
    if (*it == graph) {
      live.graphs.erase(it);
      return;
    }
  }
}

}  // namespace standin

using standin::FilterGraph;

int orvel_graph_filter_count(void) {
  return standin::OnNewestGraph(-1, [](FilterGraph& g) { return static_cast<int>(g.Filters().size()); });
}

const char* orvel_graph_filter_name(int i) {
  return standin::OnNewestGraph<const char*>(nullptr, [i](FilterGraph& g) { return g.FilterName(i); });
}

int orvel_graph_is_running(void) {
  return standin::OnNewestGraph(-1, [](FilterGraph& g) { return g.IsRunning() ? 1 : 0; });
}

int orvel_graph_is_connected(void) {
  return standin::OnNewestGraph(-1, [](FilterGraph& g) {
    for (ComPtr<IBaseFilter>& filter : g.Filters()) {
      if (!standin::HasClass(filter.Get(), CLSID_SampleGrabber)) continue;
      std::vector<ComPtr<IPin>> in = standin::PinsOf(filter.Get(), PINDIR_INPUT);
      std::vector<ComPtr<IPin>> out = standin::PinsOf(filter.Get(), PINDIR_OUTPUT);
      if (in.empty() || out.empty() || !standin::PeerOf(in[0].Get())) return 0;
      ComPtr<IPin> sink = standin::PeerOf(out[0].Get());
      ComPtr<IBaseFilter> renderer = sink ? standin::OwnerOf(sink.Get()) : nullptr;
      return renderer && standin::HasClass(renderer.Get(), CLSID_NullRenderer) ? 1 : 0;
    }
    return 0;
  });
}

int orvel_graph_notify(int32_t code, int64_t param1, int64_t param2) {
  return standin::OnNewestGraph(-1, [&](FilterGraph& g) {
    return SUCCEEDED(g.Notify(code, static_cast<LONG_PTR>(param1), static_cast<LONG_PTR>(param2))) ? 0 : -1;
  });
}

// The live filter graphs, newest last, for the observation queries on the newest.
#include <mutex>
#include <vector>

#include "platform/emulation/com/fork_safety.h"
#include "platform/emulation/graph/filter_graph.h"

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

bool QueryNewestGraph(void (*query)(FilterGraph& graph, void* context), void* context) {
  LiveGraphs& live = Graphs();
  std::lock_guard<ProcessLock> lock(live.mutex);
  if (live.graphs.empty()) return false;
  query(*live.graphs.back(), context);
  return true;
}

}  // namespace standin

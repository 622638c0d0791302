// The fixture of the stand-in's own tests: a booted machine, COM initialised on
// the test's thread, and a check that the test left no object alive.
#pragma once

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/directshow.h"
#include "platform/testing/scenario.h"

// Removes every filter from a stopped graph, the way the engine's removal walk
// does: after each removal the enumerator starts again.
inline void RemoveEveryFilter(IFilterGraph* graph) {
  ComPtr<IEnumFilters> e;
  ASSERT_EQ(graph->EnumFilters(e.Receive()), S_OK);
  ComPtr<IBaseFilter> f;
  while (e->Next(1, f.Receive(), nullptr) == S_OK) {
    graph->RemoveFilter(f.Get());
    e->Reset();
  }
}

class StandinTest : public ::testing::Test {
 protected:
  StandinTest() {
    orvel_scenario_reset();
    CoInitialize(nullptr);
    objects_ = orvel_live_objects();
    allocations_ = orvel_live_task_allocations();
  }
  // A destructor, not TearDown: the derived fixture's members are gone by now.
  ~StandinTest() override {
    EXPECT_EQ(orvel_live_objects(), objects_) << "objects left alive";
    EXPECT_EQ(orvel_live_task_allocations(), allocations_) << "task memory not freed";
    CoUninitialize();
    orvel_scenario_reset();
  }

 private:
  int64_t objects_ = 0;
  int64_t allocations_ = 0;
};

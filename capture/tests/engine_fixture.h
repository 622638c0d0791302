// What every engine test shares: a fresh machine, and the check that nothing the
// engine made outlives it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture/dshow_video_capture.h"
#include "capture/tests/engine_expectations.h"
#include "platform/testing/scenario.h"

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvel_scenario_reset();
    liveObjects_ = orvel_live_objects();
    taskAllocations_ = orvel_live_task_allocations();
    sampleMemory_ = orvel_live_sample_memory();
    comDepth_ = orvel_com_depth();
  }

  void TearDown() override {
    engine.reset();
    orvel_faults_clear();
    EXPECT_EQ(orvel_live_objects(), liveObjects_) << "COM objects outlived the engine";
    EXPECT_EQ(orvel_live_task_allocations(), taskAllocations_) << "task memory not freed";
    EXPECT_EQ(orvel_live_sample_memory(), sampleMemory_) << "sample memory not freed";
    EXPECT_EQ(orvel_com_depth(), comDepth_) << "CoInitialize not balanced";
  }

  DShowVideoCapture& Open() {
    engine.reset(new DShowVideoCapture());
    return *engine;
  }

  // The device the engine opens: a fixed list of plain capabilities, no pacing.
  static void UseCaps(std::initializer_list<VideoFormat> caps) {
    orvel_scenario_clear_caps(0);
    for (const VideoFormat& f : caps)
      orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, f.width, f.height, f.bitsPerPixel,
                             static_cast<uint32_t>(f.fourCC), 333333);
  }

  std::unique_ptr<DShowVideoCapture> engine;

 private:
  int64_t liveObjects_ = 0;
  int64_t taskAllocations_ = 0;
  int64_t sampleMemory_ = 0;
  int comDepth_ = 0;
};

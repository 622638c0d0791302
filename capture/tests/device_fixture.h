// What the engine tests over the test device (the stand-in's card here, the
// fake capture device under Windows) share: the device fresh and quick, and
// the check that nothing of it, frames included, outlives the engine.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "capture/dshow_video_capture.h"
#include "capture/tests/test_device.h"

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    device = TestDevice::Create();
    device->Reset();
    // Quick frames, so that waiting for several costs little.
    device->SetFrameRate(0, 120);
    liveObjects_ = device->LiveObjects();
    sampleMemory_ = device->LiveSampleMemory();
  }

  void TearDown() override {
    engine.reset();
    EXPECT_EQ(device->LiveObjects(), liveObjects_) << "objects of the device outlived the engine";
    EXPECT_EQ(device->LiveSampleMemory(), sampleMemory_) << "frame memory outlived the engine";
    device->Reset();
  }

  DShowVideoCapture& Open() {
    engine.reset(new DShowVideoCapture());
    return *engine;
  }

  std::unique_ptr<TestDevice> device;
  std::unique_ptr<DShowVideoCapture> engine;

 private:
  int64_t liveObjects_ = 0;
  int64_t sampleMemory_ = 0;
};

#include <chrono>
#include <functional>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

// Waits for the source to have handed over `count` samples (each counted once
// its BufferCB has returned). No time limit: the test runner's own timeout
// catches a source that never gets there.
void AwaitDelivered(int64_t count) {
  while (orvel_device_frames_delivered(0) < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// An interrupt check that ends the wait after `limit` calls (100 ms apart) and
// counts how often it was asked.
struct Interrupt {
  int calls = 0;
  int limit = 1;
  static bool Check(void* context) {
    Interrupt* self = static_cast<Interrupt*>(context);
    return ++self->calls >= self->limit;
  }
};

// The clock of orvel_device_last_delivery_ns.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<unsigned char> Bytes(const FrameMemory& memory) {
  return std::vector<unsigned char>(memory.Data(), memory.Data() + memory.Length());
}

class FrameDeliveryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseCaps({Format(320, 240, 24), Format(160, 120, 32)});
    orvel_scenario_set_frame_rate(0, 0);
  }
};

TEST_F(FrameDeliveryTest, NewEngineIsNotCapturing) {
  DShowVideoCapture& capture = Open();
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(MessageOf([&] { capture.WaitForNextFrame(); }),
            "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrame(); }),
            "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameSize(); }),
            "DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture");
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameMemory(); }),
            "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  capture.StopCapture();  // never started: fine
  EXPECT_FALSE(capture.IsCapturing());
}

TEST_F(FrameDeliveryTest, ExceptionIsNotAStandardException) {
  DShowVideoCapture& capture = Open();
  bool caughtAsStd = false;
  try {
    try {
      capture.WaitForNextFrame();
    } catch (const std::exception&) {
      caughtAsStd = true;
    }
  } catch (const IVideoCapture::Exception& e) {
    EXPECT_EQ(e.message, "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  }
  EXPECT_FALSE(caughtAsStd);
}

TEST_F(FrameDeliveryTest, StartReturnsWithAFrameAndStopEndsCapturing) {
  DShowVideoCapture& capture = Open();
  IVideoCapture& frames = capture;
  frames.StartCapture();
  EXPECT_TRUE(frames.IsCapturing());
  FrameMemory memory = capture.GetCurrentFrameMemory();
  ASSERT_TRUE(memory);
  EXPECT_EQ(frames.GetCurrentFrame(), memory.Data());
  EXPECT_EQ(frames.GetCurrentFrameSize(), 320 * 240 * 3);
  EXPECT_EQ(frames.GetCurrentFrameSize(), memory.Length());

  frames.WaitForNextFrame();
  EXPECT_NE(frames.GetCurrentFrame(), memory.Data()) << "a new frame in its own memory";
  EXPECT_EQ(frames.GetCurrentFrameSize(), 320 * 240 * 3);

  frames.StopCapture();
  EXPECT_FALSE(frames.IsCapturing());
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_EQ(MessageOf([&] { frames.GetCurrentFrame(); }),
            "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
  EXPECT_EQ(MessageOf([&] { frames.WaitForNextFrame(); }),
            "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");

  frames.StartCapture();  // restart
  EXPECT_TRUE(frames.IsCapturing());
  EXPECT_EQ(frames.GetCurrentFrameSize(), 320 * 240 * 3);
}

TEST_F(FrameDeliveryTest, StartCaptureTwiceReturnsANewerFrame) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  FrameMemory first = capture.GetCurrentFrameMemory();
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
  EXPECT_NE(capture.GetCurrentFrameMemory(), first);
}

TEST_F(FrameDeliveryTest, FramesBetweenWaitsAreOneWaitAndTheNextWaits) {
  // Three samples 50 ms apart per run: the start takes the first, the other two
  // arrive while nobody waits.
  orvel_scenario_set_frame_rate(0, 20);
  orvel_scenario_set_frame_limit(0, 3);
  DShowVideoCapture& capture = Open();
  Interrupt watchdog;
  watchdog.limit = 100;
  capture.SetInterruptCheck(&Interrupt::Check, &watchdog);
  capture.StartCapture();
  FrameMemory started = capture.GetCurrentFrameMemory();
  AwaitDelivered(3);

  // No sample comes after the third, so only frames already there can end it.
  capture.WaitForNextFrame();
  FrameMemory latest = capture.GetCurrentFrameMemory();
  ASSERT_NE(latest, started) << "the second wait found no frame";
  EXPECT_EQ(orvel_device_frames_delivered(0), 3);

  // Nothing new: the third wait blocks until the interrupt check ends it.
  Interrupt interrupt;
  capture.SetInterruptCheck(&Interrupt::Check, &interrupt);
  capture.WaitForNextFrame();
  EXPECT_EQ(interrupt.calls, 1);
  EXPECT_TRUE(capture.IsCapturing());
  // The wait gave the old frame back when it began; a frame held elsewhere
  // stays intact all the same.
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrame(); }),
            "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it was interrupted");
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameSize(); }),
            "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it was interrupted");
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameMemory(); }),
            "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it was interrupted");
  EXPECT_EQ(latest.Length(), 320 * 240 * 3);
  capture.StopCapture();
}

TEST_F(FrameDeliveryTest, LeftoverSignalDoesNotEndTheNextStartEarly) {
  // Two samples per run, 50 ms apart: the second lands after the start's wait
  // and leaves the event signalled when capturing stops.
  orvel_scenario_set_frame_rate(0, 20);
  orvel_scenario_set_frame_limit(0, 2);
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  AwaitDelivered(2);
  FrameMemory old = capture.GetCurrentFrameMemory();
  capture.StopCapture();

  // A frame of the new run was stamped after this moment, before its BufferCB.
  int64_t restart = NowNs();
  capture.StartCapture();
  EXPECT_GE(orvel_device_last_delivery_ns(0), restart) << "returned on a frame of the stopped run";
  EXPECT_NE(capture.GetCurrentFrameMemory(), old);
}

TEST_F(FrameDeliveryTest, RunFailureLeavesTheCapturingStateAsItWas) {
  DShowVideoCapture& capture = Open();
  orvel_fault_set("IMediaControl::Run", E_FAIL, 1);
  EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }),
            "DShowVideoCapture::StartCapture - Failed to start the filter graph");
  EXPECT_FALSE(capture.IsCapturing());

  capture.StartCapture();
  FrameMemory current = capture.GetCurrentFrameMemory();
  orvel_fault_set("IMediaControl::Run", E_FAIL, 1);
  EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }),
            "DShowVideoCapture::StartCapture - Failed to start the filter graph");
  EXPECT_TRUE(capture.IsCapturing());
  EXPECT_EQ(capture.GetCurrentFrame(), current.Data());
}

TEST_F(FrameDeliveryTest, StopFailureStillEndsCapturing) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  orvel_fault_set("IMediaControl::Stop", E_FAIL, 1);
  capture.StopCapture();
  EXPECT_FALSE(capture.IsCapturing());
}

TEST_F(FrameDeliveryTest, InterruptCheckEndsAStartThatNeverGetsAFrame) {
  orvel_scenario_set_frame_limit(0, 0);
  DShowVideoCapture& capture = Open();
  Interrupt interrupt;
  interrupt.limit = 2;
  capture.SetInterruptCheck(&Interrupt::Check, &interrupt);
  capture.StartCapture();
  EXPECT_EQ(interrupt.calls, 2);
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameSize(); }),
            "DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture");
}

// The interrupt check runs the script's signal handlers, which may stop or
// reconfigure the engine they interrupt: the wait must end then, not go on
// waiting for a frame that can no longer come.
TEST_F(FrameDeliveryTest, AWaitEndsWhenTheInterruptCheckStopsTheEngine) {
  struct Stopper {
    std::function<void(DShowVideoCapture&)> action;
    DShowVideoCapture* capture;
    int calls = 0;
    static bool Check(void* context) {
      Stopper* self = static_cast<Stopper*>(context);
      if (++self->calls == 1) self->action(*self->capture);
      return self->calls > 50;  // a broken wait ends the test rather than hanging it
    }
  };
  const std::function<void(DShowVideoCapture&)> actions[] = {
      [](DShowVideoCapture& c) { c.StopCapture(); },
      [](DShowVideoCapture& c) { c.SetNativeFormat(1); },
  };
  for (const auto& action : actions) {
    orvel_scenario_set_frame_limit(0, 1);
    DShowVideoCapture capture;
    capture.StartCapture();
    Stopper stopper{action, &capture};
    capture.SetInterruptCheck(&Stopper::Check, &stopper);
    EXPECT_EQ(MessageOf([&] { capture.WaitForNextFrame(); }),
              "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame");
    EXPECT_EQ(stopper.calls, 1);
    EXPECT_FALSE(capture.IsCapturing());
  }
}

TEST_F(FrameDeliveryTest, ReconfigurationEndsCapturing) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  capture.SetNativeFormat(1);
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_EQ(MessageOf([&] { capture.WaitForNextFrame(); }),
            "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 160 * 120 * 4);
}

TEST_F(FrameDeliveryTest, HeldFrameBytesSurviveNewFramesStopReconfigurationAndTheEngine) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  FrameMemory held = capture.GetCurrentFrameMemory();
  std::vector<unsigned char> copy = Bytes(held);

  for (int i = 0; i < 8; ++i) capture.WaitForNextFrame();
  EXPECT_NE(Bytes(capture.GetCurrentFrameMemory()), copy) << "the picture moves";
  EXPECT_EQ(Bytes(held), copy);
  capture.StopCapture();
  EXPECT_EQ(Bytes(held), copy);
  capture.SetNativeFormat(1);
  capture.StartCapture();
  capture.WaitForNextFrame();
  EXPECT_EQ(Bytes(held), copy);
  engine.reset();
  EXPECT_EQ(orvel_com_depth(), 0);
  EXPECT_EQ(Bytes(held), copy);
  EXPECT_GE(orvel_live_sample_memory(), 1);
}

TEST_F(FrameDeliveryTest, ALimitedWaitEndsAtItsDeadlineStillCapturing) {
  // (frames per run, StartCapture or WaitForNextFrame)
  const struct {
    int64_t frames;
    bool start;
  } cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start ? "StartCapture" : "WaitForNextFrame");
    orvel_scenario_set_frame_limit(0, c.frames);
    DShowVideoCapture capture;
    if (!c.start) capture.StartCapture();
    const auto began = DShowVideoCapture::Clock::now();
    const auto deadline = began + std::chrono::milliseconds(150);
    EXPECT_FALSE(c.start ? capture.StartCapture(deadline) : capture.WaitForNextFrame(deadline));
    EXPECT_GE(DShowVideoCapture::Clock::now(), deadline);
    EXPECT_TRUE(capture.IsCapturing());
    EXPECT_EQ(orvel_graph_is_running(), 1);
    EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameSize(); }),
              "DShowVideoCapture::GetCurrentFrameSize - There is no current frame: the wait for it timed out");
    EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrame(); }),
              "DShowVideoCapture::GetCurrentFrame - There is no current frame: the wait for it timed out");
    capture.StopCapture();
  }
}

TEST_F(FrameDeliveryTest, APassedDeadlineStillTakesAFrameAlreadyThere) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  AwaitDelivered(orvel_device_frames_delivered(0) + 2);
  EXPECT_TRUE(capture.WaitForNextFrame(DShowVideoCapture::Clock::now() - std::chrono::seconds(1)));
  EXPECT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 3);
}

TEST_F(FrameDeliveryTest, FramesAreNumberedFromEachStartAndKeepTheirSampleTimes) {
  orvel_scenario_set_frame_rate(0, 1000);
  DShowVideoCapture& capture = Open();
  int64_t previousRunLast = 0;
  for (int run = 0; run < 2; ++run) {
    capture.StartCapture();
    const DShowVideoCapture::FrameStamp first = capture.GetCurrentFrameStamp();
    // The first frame is 1, but a late wake-up shows a later one; what holds on
    // a loaded machine too is that each start counts afresh.
    EXPECT_GE(first.number, 1);
    // Stream time restarts with each run: sample n of a run is stamped at n - 1 ms.
    EXPECT_NEAR(first.sampleTime, (first.number - 1) / 1000.0, 1e-9);
    if (run > 0) {
      EXPECT_LT(first.number, previousRunLast);
    }
    int64_t last = first.number;
    for (int i = 0; i < 100; ++i) {
      capture.WaitForNextFrame();
      const DShowVideoCapture::FrameStamp stamp = capture.GetCurrentFrameStamp();
      EXPECT_GT(stamp.number, last);
      last = stamp.number;
      // The card stamps frame n of a run at n - 1 ms: number and time are one frame's.
      EXPECT_NEAR(stamp.sampleTime - first.sampleTime, (stamp.number - first.number) / 1000.0, 1e-9);
    }
    previousRunLast = last;
    capture.StopCapture();
    EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrameStamp(); }),
              "DShowVideoCapture::GetCurrentFrameSize - You did not call StartCapture");
  }
}

TEST_F(FrameDeliveryTest, UnthrottledFramesArriveWhole) {
  // The source as fast as it goes while the script takes frames: every frame
  // taken is newer than the one before, and its stamp is its own.
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  const DShowVideoCapture::FrameStamp first = capture.GetCurrentFrameStamp();
  int64_t last = first.number;
  for (int i = 0; i < 2000; ++i) {
    capture.WaitForNextFrame();
    const DShowVideoCapture::FrameStamp stamp = capture.GetCurrentFrameStamp();
    ASSERT_GT(stamp.number, last);
    last = stamp.number;
    ASSERT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 3);
  }
  capture.StopCapture();
}

TEST_F(FrameDeliveryTest, AWaitEndRequestEndsWaitsUntilWithdrawn) {
  orvel_scenario_set_frame_limit(0, 1);
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  capture.RequestWaitEnd();
  const char* stopped = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";
  EXPECT_EQ(MessageOf([&] { capture.WaitForNextFrame(); }), stopped);
  EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }), stopped);
  EXPECT_FALSE(capture.IsCapturing()) << "an ended start stops the graph";
  EXPECT_EQ(orvel_graph_is_running(), 0);
  capture.WithdrawWaitEnd();
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameStamp().number, 1);
}

}  // namespace

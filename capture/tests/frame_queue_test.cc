#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

void AwaitDelivered(int64_t count) {
  while (orvel_device_frames_delivered(0) < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct CountingBell : FrameBell {
  std::atomic<int> rings{0};
  void Ring() override { rings.fetch_add(1); }
};

// Whether `numbers` counts up by one from `first`.
bool Consecutive(const std::vector<int64_t>& numbers, int64_t first) {
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] != first + static_cast<int64_t>(i)) return false;
  return true;
}

// What a queue of `length` holds once a run has delivered all its frames and
// the start took frame 1: 2 to `length`, then maybe one frame more, the first
// to come after the start freed its place; any later one, when the start
// took frame 1 only after the queue had filled and frames had been dropped.
bool OldestThenOneLater(const std::vector<int64_t>& numbers, size_t length) {
  if (numbers.size() != length && numbers.size() != length - 1) return false;
  const std::vector<int64_t> oldest(numbers.begin(), numbers.begin() + static_cast<long>(length - 1));
  if (!Consecutive(oldest, 2)) return false;
  return numbers.size() == length - 1 || numbers.back() > static_cast<int64_t>(length);
}

// Numbers of the frames that waits with no time left get, until one gets none.
std::vector<int64_t> TakeWaiting(DShowVideoCapture& capture) {
  std::vector<int64_t> numbers;
  while (capture.WaitForNextFrame(IVideoCapture::Clock::now())) numbers.push_back(capture.GetCurrentFrameStamp().number);
  return numbers;
}

class FrameQueueTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseCaps({Format(320, 240, 24)});
    orvel_scenario_set_frame_rate(0, 0);
  }
};

TEST_F(FrameQueueTest, FramesWaitInOrderAndThoseBeyondAreDroppedAndCounted) {
  orvel_scenario_set_frame_limit(0, 20);
  DShowVideoCapture& capture = Open();
  capture.SetQueueLength(8);
  EXPECT_EQ(capture.GetQueueLength(), 8);
  capture.StartCapture();
  AwaitDelivered(20);
  EXPECT_EQ(capture.GetCurrentFrameStamp().number, 1) << "the start takes the oldest";
  EXPECT_TRUE(capture.FrameWaiting());
  // 2 to 9 waited and 10 to 20 found the queue full; or, when the whole run
  // came before the start took frame 1, 2 to 8 wait and 9 to 20 were dropped;
  // or frames came between, and the first after the start waits last.
  const std::vector<int64_t> waited = TakeWaiting(capture);
  EXPECT_TRUE(OldestThenOneLater(waited, 8)) << ::testing::PrintToString(waited);
  EXPECT_EQ(capture.GetDroppedFrames(), 20 - 1 - static_cast<int64_t>(waited.size()));
  EXPECT_FALSE(capture.FrameWaiting());
  capture.StopCapture();
  EXPECT_EQ(capture.GetDroppedFrames(), 20 - 1 - static_cast<int64_t>(waited.size()))
      << "the last run's count stays readable";
}

TEST_F(FrameQueueTest, NoQueueKeepsTheNewestFrameOnly) {
  orvel_scenario_set_frame_limit(0, 20);
  DShowVideoCapture& capture = Open();
  EXPECT_EQ(capture.GetQueueLength(), 0);
  capture.StartCapture();
  AwaitDelivered(20);
  const int64_t started = capture.GetCurrentFrameStamp().number;
  // The newest, unless the start already took it.
  EXPECT_EQ(TakeWaiting(capture), started == 20 ? std::vector<int64_t>{} : std::vector<int64_t>{20});
  EXPECT_EQ(capture.GetDroppedFrames(), 0);
}

TEST_F(FrameQueueTest, ARestartForgetsWhatWaitedAndTheCount) {
  orvel_scenario_set_frame_limit(0, 10);
  DShowVideoCapture& capture = Open();
  capture.SetQueueLength(3);
  capture.StartCapture();
  AwaitDelivered(10);
  capture.StopCapture();
  const int64_t firstRun = capture.GetDroppedFrames();
  EXPECT_TRUE(firstRun == 6 || firstRun == 7) << firstRun;
  capture.StartCapture();
  AwaitDelivered(20);
  EXPECT_EQ(capture.GetCurrentFrameStamp().number, 1);
  const std::vector<int64_t> waited = TakeWaiting(capture);
  EXPECT_TRUE(OldestThenOneLater(waited, 3)) << ::testing::PrintToString(waited);
  EXPECT_EQ(capture.GetDroppedFrames(), 10 - 1 - static_cast<int64_t>(waited.size()));
}

TEST_F(FrameQueueTest, TheLengthChangesOnlyWhileStopped) {
  DShowVideoCapture& capture = Open();
  capture.SetQueueLength(2);
  capture.StartCapture();
  EXPECT_EQ(MessageOf([&] { capture.SetQueueLength(5); }),
            "DShowVideoCapture::SetQueueLength - Stop capturing before changing the queue length");
  EXPECT_EQ(capture.GetQueueLength(), 2);
  capture.StopCapture();
  capture.SetQueueLength(0);
  EXPECT_EQ(capture.GetQueueLength(), 0);
}

TEST_F(FrameQueueTest, TheBellRingsForEveryFrameUntilDetached) {
  orvel_scenario_set_frame_limit(0, 5);
  DShowVideoCapture& capture = Open();
  CountingBell bell;
  capture.SetFrameBell(&bell);
  capture.StartCapture();
  AwaitDelivered(5);
  EXPECT_EQ(bell.rings.load(), 5);
  capture.SetFrameBell(nullptr);
  capture.StopCapture();
  capture.StartCapture();
  AwaitDelivered(10);
  EXPECT_EQ(bell.rings.load(), 5);
}

TEST_F(FrameQueueTest, FrameWaitingFailsAsAWaitWould) {
  DShowVideoCapture& capture = Open();
  EXPECT_EQ(MessageOf([&] { capture.FrameWaiting(); }),
            "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  capture.StartCapture();
  capture.RequestWaitEnd();
  EXPECT_EQ(MessageOf([&] { capture.FrameWaiting(); }),
            "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame");
  capture.WithdrawWaitEnd();
}

}  // namespace

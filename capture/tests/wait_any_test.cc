/*
 * Exercises the wait on several engines at once, with two engines on two simulated cards in one
 * process. The fixture gives each card a single format and starts both engines, so each holds its
 * first frame before a test begins to wait. The tests then steer the outcome through the cards'
 * frame rates and frame limits: which engines a wait reports, what wakes it, and how a deadline, a
 * check, a stop request or an idle engine ends it.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

using Clock = DShowVideoCapture::Clock;

// Two engines on two cards; the second card is added after the first.
class WaitAnyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseCaps({Format(160, 120, 24)});
    second_ = orvel_scenario_add_device("Second Card");
    // Leaves the second card exactly one format, at 32 bits against the first card's 24, so a
    // frame taken from the wrong engine would show in its size.
    orvel_scenario_clear_caps(second_);
    orvel_scenario_add_cap(second_, ORVEL_CAP_VIDEOINFO, 160, 120, 32, 0, 333333);
  }
  void TearDown() override {
    // The second engine belongs to this fixture, and without this it would live on until the
    // fixture is destroyed, after the base class has torn down.
    other.reset();
    EngineTest::TearDown();
  }

  void OpenBoth(double firstRate, double secondRate) {
    orvel_scenario_set_frame_rate(0, firstRate);
    orvel_scenario_set_frame_rate(second_, secondRate);
    Open();
    DeviceChoice choice;
    choice.position = second_;
    other.reset(new DShowVideoCapture(choice));
    // StartCapture returns only once a first frame is there, so after OpenBoth each engine has a
    // current frame, and a card limited to one frame has nothing more to give.
    engine->StartCapture();
    other->StartCapture();
  }

  // The order fixes the meaning of the indexes a wait returns: 0 is engine, 1 is other.
  std::vector<IVideoCapture*> Both() { return {engine.get(), other.get()}; }

  std::unique_ptr<DShowVideoCapture> other;

 private:
  int second_ = 1;
};

TEST_F(WaitAnyTest, ReturnsTheEnginesThatMovedAndLeavesTheOthersAlone) {
  OpenBoth(1000, 50);
  int64_t numbers[2] = {engine->GetCurrentFrameStamp().number, other->GetCurrentFrameStamp().number};
  int moved[2] = {0, 0};
  // Counts the slow card's moves, so the loop spans at least three of its frames, about 20 ms
  // apart, while the fast card's come about 1 ms apart.
  while (moved[1] < 3) {
    const std::vector<size_t> got = DShowVideoCapture::WaitForAnyFrame(Both(), nullptr, nullptr, nullptr);
    ASSERT_FALSE(got.empty());
    ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
    for (size_t i = 0; i < 2; ++i) {
      const int64_t number = Both()[i]->GetCurrentFrameStamp().number;
      const bool in = std::find(got.begin(), got.end(), i) != got.end();
      if (in) {
        // Greater rather than one more: with the default queue length only the newest frame is
        // kept, so numbers may skip.
        EXPECT_GT(number, numbers[i]);
        ++moved[i];
      } else {
        // An engine left out of the result must still show the frame it had, even if its card has
        // delivered another since the wait returned.
        EXPECT_EQ(number, numbers[i]);
      }
      numbers[i] = number;
    }
  }
  EXPECT_GT(moved[0], moved[1]);
  EXPECT_EQ(engine->GetCurrentFrameSize(), 160 * 120 * 3);
  EXPECT_EQ(other->GetCurrentFrameSize(), 160 * 120 * 4);
}

// The wait blocks on the first engine's event alone: a frame of another one
// must wake it, not the end of a 100 ms slice (which asks the check).
TEST_F(WaitAnyTest, AFrameOfAnyEngineWakesTheWait) {
  // The first card's only frame is used up by StartCapture, so its event stays quiet and only the
  // second card can end the waits below.
  orvel_scenario_set_frame_limit(0, 1);
  OpenBoth(1000, 50);
  int slicesRunOut = 0;
  // Captures nothing, so it converts to the plain function pointer the wait takes; the counter
  // travels through the context. Returning false lets the wait go on.
  auto check = [](void* context) {
    ++*static_cast<int*>(context);
    return false;
  };
  for (int i = 0; i < 20; ++i) {
    const std::vector<size_t> got = DShowVideoCapture::WaitForAnyFrame(Both(), nullptr, check, &slicesRunOut);
    ASSERT_EQ(got, std::vector<size_t>{1});
  }
  // Each wait would run a slice out without the wake; a loaded machine may
  // delay a frame past one now and then.
  EXPECT_LT(slicesRunOut, 10);
}

TEST_F(WaitAnyTest, ADeadlineEndsItWithTheFramesKept) {
  orvel_scenario_set_frame_limit(0, 1);
  orvel_scenario_set_frame_limit(1, 1);
  OpenBoth(1000, 1000);
  const unsigned char* frames[2] = {engine->GetCurrentFrame(), other->GetCurrentFrame()};
  // The deadline has already passed when the wait begins. The temporary that holds it lives until
  // the end of the full expression, so the pointer stays valid during the call.
  EXPECT_TRUE(DShowVideoCapture::WaitForAnyFrame(Both(), std::make_unique<Clock::time_point>(Clock::now()).get(),
                                                 nullptr, nullptr)
                  .empty());
  const Clock::time_point soon = Clock::now() + std::chrono::milliseconds(50);
  EXPECT_TRUE(DShowVideoCapture::WaitForAnyFrame(Both(), &soon, nullptr, nullptr).empty());
  EXPECT_GE(Clock::now(), soon);
  // Unlike WaitForNextFrame, which gives the current frame back as it begins, this wait leaves
  // both frames in place when it ends empty.
  EXPECT_EQ(engine->GetCurrentFrame(), frames[0]);
  EXPECT_EQ(other->GetCurrentFrame(), frames[1]);
  EXPECT_TRUE(engine->IsCapturing());
}

TEST_F(WaitAnyTest, TheInterruptCheckEndsIt) {
  orvel_scenario_set_frame_limit(0, 1);
  orvel_scenario_set_frame_limit(1, 1);
  OpenBoth(1000, 1000);
  int calls = 0;
  // False on the first call, true on the second, so the wait goes through two 100 ms slices and
  // must not ask a third time.
  auto check = [](void* context) { return ++*static_cast<int*>(context) >= 2; };
  EXPECT_TRUE(DShowVideoCapture::WaitForAnyFrame(Both(), nullptr, check, &calls).empty());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(engine->GetCurrentFrameStamp().number, 1);
}

TEST_F(WaitAnyTest, AWaitEndRequestOnOneEndsIt) {
  orvel_scenario_set_frame_limit(0, 1);
  orvel_scenario_set_frame_limit(1, 1);
  OpenBoth(1000, 1000);
  // The wait has neither deadline nor check, so only this request, made on the second engine, can
  // end it.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other->RequestWaitEnd();
  });
  EXPECT_EQ(MessageOf([&] { DShowVideoCapture::WaitForAnyFrame(Both(), nullptr, nullptr, nullptr); }),
            "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame");
  // Joining first makes sure the request has been made before it is withdrawn.
  stopper.join();
  other->WithdrawWaitEnd();
}

TEST_F(WaitAnyTest, AnEngineNotCapturingFailsAtOnce) {
  OpenBoth(1000, 1000);
  // The first engine still delivers frames, yet the wait must fail for the idle one instead of
  // returning index 0.
  other->StopCapture();
  EXPECT_EQ(MessageOf([&] { DShowVideoCapture::WaitForAnyFrame(Both(), nullptr, nullptr, nullptr); }),
            "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  EXPECT_EQ(MessageOf([&] { DShowVideoCapture::WaitForAnyFrame({}, nullptr, nullptr, nullptr); }),
            "DShowVideoCapture::WaitForAnyFrame - Wait for 1 to 64 captures at once");
}

// Both cards stamp on one host clock, between the calls around the frames.
TEST_F(WaitAnyTest, HostStampsShareOneClock) {
  const double before = orvel::HostTimeSeconds();
  OpenBoth(1000, 1000);
  double last[2] = {engine->GetCurrentFrameStamp().hostTime, other->GetCurrentFrameStamp().hostTime};
  for (double stamp : last) {
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, orvel::HostTimeSeconds());
  }
  for (int i = 0; i < 50; ++i) {
    for (size_t index : DShowVideoCapture::WaitForAnyFrame(Both(), nullptr, nullptr, nullptr)) {
      const double stamp = Both()[index]->GetCurrentFrameStamp().hostTime;
      // Compared per engine only: the two cards' frames may arrive in either order, so nothing is
      // asserted between their stamps.
      EXPECT_GT(stamp, last[index]);
      EXPECT_LE(stamp, orvel::HostTimeSeconds());
      last[index] = stamp;
    }
  }
}

}  // namespace

// Waits that help: a wait on an event that a source sets from its delivery
// runs the source's work on the waiting thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/emulation/com/wait_help.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

using standin::HelpingScope;
using standin::WaitHelper;

// A source of work items, each of which ends by setting `event`.
class Source final : public WaitHelper {
 public:
  explicit Source(HANDLE event) : event_(event) {}
  void Teach(const std::shared_ptr<Source>& self) { self_ = self; }

  // A new item, as the data thread hands one on: a helper in Help wakes.
  void Add() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++pending_;
    }
    Poke();
  }
  // One item delivered on this thread, as the source's own thread would.
  void DeliverHere() {
    HelpingScope scope(self_);
    SetEvent(event_);
  }

  uint32_t Ticket() const override { return pokes_.load(); }
  bool Help(uint32_t ticket, Clock::time_point deadline) override {
    ++helps;
    if (!canHelp) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return pending_ > 0 || pokes_.load() != ticket; });
    if (pending_ == 0) return true;
    --pending_;
    lock.unlock();
    if (std::this_thread::get_id() == helpedOn) ++deliveredByWaiter;
    DeliverHere();
    return true;
  }
  void Poke() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pokes_.fetch_add(1);
    }
    changed_.notify_all();
  }

  std::atomic<int> helps{0};
  std::atomic<int> deliveredByWaiter{0};
  std::thread::id helpedOn;
  bool canHelp = true;

 private:
  HANDLE event_;
  std::weak_ptr<WaitHelper> self_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  std::atomic<uint32_t> pokes_{0};
};

class WaitHelpTest : public StandinTest {
 protected:
  WaitHelpTest() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), source_(std::make_shared<Source>(event_)) {
    source_->Teach(source_);
    source_->helpedOn = std::this_thread::get_id();
    // The event learns its source from a delivery, here on another thread.
    std::thread first([this] { source_->DeliverHere(); });
    first.join();
    EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_OBJECT_0);
    source_->helps = 0;
  }
  ~WaitHelpTest() override {
    source_.reset();
    CloseHandle(event_);
  }

  HANDLE event_;
  std::shared_ptr<Source> source_;
};

// Every item comes to a waiting thread, which delivers it itself; a lost
// wake-up hangs the exchange until its generous limit.
TEST_F(WaitHelpTest, TheWaitingThreadDeliversEachItem) {
  constexpr int kItems = 300;
  HANDLE taken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      source_->Add();
      ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
    }
  });
  for (int i = 0; i < kItems; ++i) {
    ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
    SetEvent(taken);
  }
  producer.join();
  EXPECT_EQ(source_->deliveredByWaiter.load(), kItems);
  CloseHandle(taken);
}

// A signal from outside the source (a wait's end asked for) ends a wait that
// is helping, long before its limit.
TEST_F(WaitHelpTest, ASetFromElsewhereEndsTheHelp) {
  const auto start = std::chrono::steady_clock::now();
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event_);
  });
  EXPECT_EQ(WaitForSingleObject(event_, 30000), WAIT_OBJECT_0);
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_GE(source_->helps.load(), 1);
  EXPECT_EQ(source_->deliveredByWaiter.load(), 0);
}

TEST_F(WaitHelpTest, TimeoutsHoldAndAPollDoesNotHelp) {
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_TIMEOUT);
  EXPECT_EQ(source_->helps.load(), 0);
  EXPECT_EQ(WaitForSingleObject(event_, 20), WAIT_TIMEOUT);
  EXPECT_GE(source_->helps.load(), 1);
  // The signal is still taken by a wait that helps.
  SetEvent(event_);
  EXPECT_EQ(WaitForSingleObject(event_, 20), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_TIMEOUT);
}

// A source that cannot help, or is gone, leaves the wait as it is without one.
TEST_F(WaitHelpTest, WithoutHelpTheWaitSleepsOnTheEvent) {
  source_->canHelp = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event_);
  });
  EXPECT_EQ(WaitForSingleObject(event_, 30000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_GE(source_->helps.load(), 1);

  source_.reset();
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event_);
  });
  EXPECT_EQ(WaitForSingleObject(event_, 30000), WAIT_OBJECT_0);
  later.join();
  EXPECT_EQ(WaitForSingleObject(event_, 20), WAIT_TIMEOUT);
}

}  // namespace

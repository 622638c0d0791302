/*
 * Checks the event calls from one thread and from several: what a signal lets through, which event
 * a multiple wait picks, and what bad arguments or an injected fault give. Auto-reset events are
 * used up by the wait they satisfy, manual-reset ones stay signalled until ResetEvent, and most
 * expectations follow from that difference. The threaded tests use the events themselves to keep
 * their threads in step, so a lost signal shows as a hang or a timeout. Handles count as live
 * objects until closed.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "platform/testing/tests/standin_fixture.h"

namespace {

using EventTest = StandinTest;

TEST_F(EventTest, AutoResetLetsOneWaitThroughPerSignal) {
  HANDLE e = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // the initial state
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  SetEvent(e);  // signals do not add up
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
  SetEvent(e);
  // Withdraws a signal that no wait has taken yet, so the wait below times out.
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

TEST_F(EventTest, ManualResetStaysSignalledUntilReset) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  SetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 5), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST_F(EventTest, ManualResetReleasesEveryWaiter) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
    });
  }
  // There is no need to wait until all four threads are blocked: the event stays signalled, so a
  // thread that arrives late passes too. An auto-reset event would let one through and leave the
  // joins hanging.
  SetEvent(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 4);
  CloseHandle(e);
}

// Each of two threads waits for the other's signal in turn: any lost or doubled
// wake-up hangs or ends the exchange early.
TEST_F(EventTest, PingPongAcrossThreads) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  constexpr int kRounds = 2000;
  // A plain int is enough because the events order the accesses: the other thread writes before it
  // signals pong, and this one reads before it signals ping again.
  int seen = 0;  // written by the other thread, read here after each pong
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(WaitForSingleObject(ping, INFINITE), WAIT_OBJECT_0);
      ++seen;
      SetEvent(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping);
    ASSERT_EQ(WaitForSingleObject(pong, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(seen, i + 1);
  }
  other.join();
  CloseHandle(ping);
  CloseHandle(pong);
}

// A waiter that closes the handle as soon as it wakes, while SetEvent may still
// be on its way out.
TEST_F(EventTest, CloseRightAfterWakeIsSafe) {
  // The overlap of SetEvent and CloseHandle depends on timing, so one round would prove little.
  for (int i = 0; i < 200; ++i) {
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread waiter([e] {
      WaitForSingleObject(e, INFINITE);
      CloseHandle(e);
    });
    // The waiter owns the handle from here and may already have closed it, so this thread must not
    // use `e` again.
    SetEvent(e);
    waiter.join();
  }
}

TEST_F(EventTest, HandleIsLiveUntilClosed) {
  int64_t before = orvel_live_objects();
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(orvel_live_objects(), before + 1);
  CloseHandle(e);
  EXPECT_EQ(orvel_live_objects(), before);
}

TEST_F(EventTest, NullHandleFails) {
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST_F(EventTest, WaitForMultipleTakesTheLowestSignalledEvent) {
  // Events 0 and 2 are auto-reset and event 1 is manual-reset; the results below depend on this
  // mix.
  HANDLE events[3] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr),
                      CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 10), WAIT_TIMEOUT);
  SetEvent(events[2]);
  SetEvent(events[0]);
  // The lowest first; an auto-reset event is taken, the others stay signalled.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);
  // The wait before took event 0 and left event 2 signalled, so the result is now index 2. That
  // uses up event 2, and the third wait times out.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(events[1]);  // manual reset: stays signalled
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(events[1]);
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);
  for (HANDLE e : events) CloseHandle(e);
}

TEST_F(EventTest, WaitForMultipleRefusesWhatItCannotWaitFor) {
  HANDLE e = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE withNull[2] = {e, nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, withNull, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, &e, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, &e, FALSE, 0), WAIT_FAILED);
  // 65 copies of one valid handle, so the number of handles is the sole reason for refusal.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0), WAIT_FAILED);
  // None of that took the signal.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  CloseHandle(e);
}

// Signals from several threads to several events, each waited for by one
// thread: a lost wake-up hangs, a doubled one counts too many.
TEST_F(EventTest, WaitForMultipleSeesEverySignalFromOtherThreads) {
  constexpr int kEvents = 3;
  constexpr int kRounds = 500;
  HANDLE events[kEvents];
  HANDLE done[kEvents];
  for (int i = 0; i < kEvents; ++i) {
    events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    done[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  std::vector<std::thread> signallers;
  for (int i = 0; i < kEvents; ++i) {
    // `i` is captured by value because the loop goes on changing it while the thread runs.
    signallers.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        SetEvent(events[i]);
        // Waits for the receipt before signalling again. Signals do not add up, so two in a row
        // could merge into one and the main loop would fall short of its 3 * 500 = 1500 wake-ups.
        ASSERT_EQ(WaitForSingleObject(done[i], 10000), WAIT_OBJECT_0);
      }
    });
  }
  int seen[kEvents] = {};
  for (int taken = 0; taken < kEvents * kRounds; ++taken) {
    // The time limit turns a lost signal into a failure: WAIT_TIMEOUT is 258, which is not below
    // WAIT_OBJECT_0 + 3, so the next line stops the test before the value is used as an index.
    DWORD which = WaitForMultipleObjects(kEvents, events, FALSE, 10000);
    ASSERT_LT(which, WAIT_OBJECT_0 + kEvents);
    ++seen[which - WAIT_OBJECT_0];
    SetEvent(done[which - WAIT_OBJECT_0]);
  }
  for (auto& t : signallers) t.join();
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(seen[i], kRounds);
    // No signal may be left over once each event has been taken 500 times.
    EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_TIMEOUT);
    CloseHandle(events[i]);
    CloseHandle(done[i]);
  }
}

TEST_F(EventTest, InjectedFaultGivesNullHandleWhateverTheResult) {
  // The fault hits the second call. Its result of 0 would read as success in an HRESULT, yet
  // CreateEventA must still return null; the calls before and after it work, and all three are
  // counted.
  ASSERT_EQ(orvel_fault_set("CreateEventA", 0, 2), 0);
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, nullptr), nullptr);
  HANDLE third = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(orvel_call_count("CreateEventA"), 3);
  CloseHandle(first);
  CloseHandle(third);
}

}  // namespace

// Several threads on one engine through its CallGate, as the module's threads
// use it: a wait in one thread, and a stop, a reconfiguration, a destruction or
// a second wait from another.
#include "module/call_gate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStopped = "DShowVideoCapture::WaitForNextFrame - Capturing stopped while waiting for a frame";
constexpr const char* kNotStarted = "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture";

// Ends a wait that nothing else ends after ~5 s, so a broken gate fails the
// test instead of hanging it; counts its calls (one per 100 ms slice).
struct Watchdog {
  std::atomic<int> calls{0};
  static bool Check(void* context) { return ++static_cast<Watchdog*>(context)->calls > 50; }
};

class CallGateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseCaps({Format(320, 240, 24), Format(160, 120, 32)});
    orvel_scenario_set_frame_rate(0, 0);
  }

  // Opens an engine that delivers one frame per run, so a wait after the
  // start never gets one, and starts it.
  void OpenStalled() {
    orvel_scenario_set_frame_limit(0, 1);
    DShowVideoCapture& capture = Open();
    capture.SetInterruptCheck(&Watchdog::Check, &watchdog);
    gate.SetEngine(&capture);
    capture.StartCapture();
  }

  CallGate gate;
  Watchdog watchdog;
};

// The message a wait inside a turn ended with ("" for a frame, "closed" when
// the engine was gone when the turn came).
std::string WaitInTurn(CallGate& gate, std::unique_ptr<DShowVideoCapture>& engine) {
  CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
  if (!engine) return "closed";
  try {
    engine->WaitForNextFrame();
    return "";
  } catch (const IVideoCapture::Exception& e) {
    return e.message;
  }
}

// Blocks until the waiter has run `count` slices of its wait: it holds the
// turn and blocks inside the engine.
void AwaitSlices(const Watchdog& watchdog, int count) {
  while (watchdog.calls.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Request {
  const char* name;
  // Runs on the requesting thread, inside its kEndsWaits turn.
  std::function<void(std::unique_ptr<DShowVideoCapture>&, CallGate&)> action;
};

const Request kRequests[] = {
    {"stop", [](std::unique_ptr<DShowVideoCapture>& e, CallGate&) { e->StopCapture(); }},
    {"reconfigure", [](std::unique_ptr<DShowVideoCapture>& e, CallGate&) { e->SetNativeFormat(1); }},
    {"destroy",
     [](std::unique_ptr<DShowVideoCapture>& e, CallGate& gate) {
       gate.SetEngine(nullptr);
       e.reset();
     }},
};

TEST_F(CallGateTest, ARequestFromAnotherThreadEndsAWaitAtOnceThenProceeds) {
  for (const Request& request : kRequests) {
    SCOPED_TRACE(request.name);
    // Woken, the wait ends within a millisecond or so; left to its slice, it
    // would end 50 ms later on average. The median of a few runs tells the
    // two apart on a loaded machine.
    std::vector<double> delays;
    for (int run = 0; run < 5; ++run) {
      watchdog.calls = 0;
      OpenStalled();
      std::string outcome = "<none>";
      Clock::time_point ended;
      std::thread waiter([&] {
        outcome = WaitInTurn(gate, engine);
        ended = Clock::now();
      });
      AwaitSlices(watchdog, 1);
      const Clock::time_point asked = Clock::now();
      {
        CallGate::Turn turn(gate, CallGate::Call::kEndsWaits);
        request.action(engine, gate);
      }
      waiter.join();
      EXPECT_EQ(outcome, kStopped);
      if (engine) {
        EXPECT_FALSE(engine->IsCapturing());
      }
      EXPECT_LE(orvel_graph_is_running(), 0);  // stopped, or no graph at all
      delays.push_back(std::chrono::duration<double, std::milli>(ended - asked).count());
      gate.SetEngine(nullptr);
      engine.reset();
    }
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[2], 25.0) << "the wait ran out its slice instead of being woken";
  }
}

TEST_F(CallGateTest, ARequestBeforeTheWaitBlocksStillEndsIt) {
  // The request lands while the turn is held but before the wait has begun:
  // the wait must not block at all.
  OpenStalled();
  std::atomic<bool> requested{false};
  std::string outcome;
  std::thread waiter([&] {
    CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
    requested.store(true);
    // Give the requester time to ask; it cannot proceed while we hold the turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    outcome = MessageOf([&] { engine->WaitForNextFrame(); });
  });
  while (!requested.load()) std::this_thread::yield();
  {
    CallGate::Turn turn(gate, CallGate::Call::kEndsWaits);
    engine->StopCapture();
  }
  waiter.join();
  EXPECT_EQ(outcome, kStopped);
  EXPECT_EQ(watchdog.calls.load(), 0) << "the wait blocked for a slice";
  // The request was withdrawn: a new run waits normally.
  orvel_scenario_set_frame_limit(0, 0);
  engine->StartCapture();
  EXPECT_EQ(engine->GetCurrentFrameStamp().number, 1);
}

TEST_F(CallGateTest, TwoWaitsTakeTurnsAndEachGetsItsOwnFrame) {
  orvel_scenario_set_frame_rate(0, 200);
  DShowVideoCapture& capture = Open();
  capture.SetInterruptCheck(&Watchdog::Check, &watchdog);
  gate.SetEngine(&capture);
  capture.StartCapture();
  std::vector<int64_t> numbers[2];
  auto waits = [&](std::vector<int64_t>* seen) {
    for (int i = 0; i < 20; ++i) {
      CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
      engine->WaitForNextFrame();
      seen->push_back(engine->GetCurrentFrameStamp().number);
    }
  };
  std::thread first(waits, &numbers[0]);
  std::thread second(waits, &numbers[1]);
  first.join();
  second.join();
  std::vector<int64_t> all(numbers[0]);
  all.insert(all.end(), numbers[1].begin(), numbers[1].end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two waits returned the same frame";
  EXPECT_EQ(all.size(), 40u);
  gate.SetEngine(nullptr);
}

TEST_F(CallGateTest, AWaitQueuedBehindAStoppedWaitEndsToo) {
  // Two waits on a stalled engine, then a stop: neither may wait on.
  OpenStalled();
  std::string outcomes[2];
  std::thread first([&] { outcomes[0] = WaitInTurn(gate, engine); });
  AwaitSlices(watchdog, 1);
  std::thread second([&] { outcomes[1] = WaitInTurn(gate, engine); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // queued behind the first
  {
    CallGate::Turn turn(gate, CallGate::Call::kEndsWaits);
    engine->StopCapture();
  }
  first.join();
  second.join();
  EXPECT_EQ(outcomes[0], kStopped);
  // Second in line either before the stop (the request still stands) or after it.
  EXPECT_TRUE(outcomes[1] == kStopped || outcomes[1] == kNotStarted) << outcomes[1];
  EXPECT_LT(watchdog.calls.load(), 10);
  gate.SetEngine(nullptr);
}

TEST_F(CallGateTest, TheHolderTakesItsTurnAgain) {
  // A signal handler inside a wait stops the engine it interrupts: same thread.
  struct Nested {
    CallGate* gate;
    DShowVideoCapture* engine;
    int calls = 0;
    static bool Check(void* context) {
      Nested* self = static_cast<Nested*>(context);
      if (++self->calls == 1) {
        EXPECT_EQ(self->gate->DepthOnThisThread(), 1);
        CallGate::Turn turn(*self->gate, CallGate::Call::kEndsWaits);
        EXPECT_EQ(self->gate->DepthOnThisThread(), 2);
        self->engine->StopCapture();
      }
      return self->calls > 50;
    }
  };
  orvel_scenario_set_frame_limit(0, 1);
  DShowVideoCapture& capture = Open();
  gate.SetEngine(&capture);
  capture.StartCapture();
  Nested nested{&gate, &capture};
  capture.SetInterruptCheck(&Nested::Check, &nested);
  EXPECT_EQ(WaitInTurn(gate, engine), kStopped);
  EXPECT_EQ(nested.calls, 1);
  EXPECT_EQ(gate.DepthOnThisThread(), 0);
  gate.SetEngine(nullptr);
}

// A call queued behind another thread's turn keeps its own bounds: its
// deadline ends the wait for the turn, its interrupt check is asked every
// slice and can end it, and a turn freed in time is taken. A kEndsWaits call
// that gives up withdraws its request, so the holder's next wait is not ended.
TEST_F(CallGateTest, AQueuedCallKeepsItsDeadlineAndInterruptCheck) {
  orvel_scenario_set_frame_rate(0, 200);
  DShowVideoCapture& capture = Open();
  gate.SetEngine(&capture);
  capture.StartCapture();
  std::atomic<bool> release{false};
  std::atomic<bool> holding{false};
  std::string holderOutcome = "<none>";
  std::thread holder([&] {
    CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
    holding = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    holderOutcome = MessageOf([&] { engine->WaitForNextFrame(); });
  });
  while (!holding.load()) std::this_thread::yield();

  const auto noBlock = [](auto enter) { enter(); };
  for (CallGate::Call call : {CallGate::Call::kOrdinary, CallGate::Call::kEndsWaits}) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(150);
    CallGate::Patience timed;
    timed.deadline = &deadline;
    EXPECT_EQ(gate.Enter(call, timed, noBlock), CallGate::Entry::kTimedOut);
    EXPECT_GE(Clock::now(), deadline);
    EXPECT_EQ(gate.DepthOnThisThread(), 0);
  }

  int checks = 0;
  CallGate::Patience checked;
  checked.interrupted = [](void* n) { return ++*static_cast<int*>(n) >= 3; };
  checked.context = &checks;
  EXPECT_EQ(gate.Enter(CallGate::Call::kOrdinary, checked, noBlock), CallGate::Entry::kInterrupted);
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(gate.DepthOnThisThread(), 0);

  // Freed in time: taken, with the check still asked meanwhile.
  const Clock::time_point far = Clock::now() + std::chrono::seconds(30);
  CallGate::Patience both;
  both.deadline = &far;
  both.interrupted = [](void*) { return false; };
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
  });
  EXPECT_EQ(gate.Enter(CallGate::Call::kOrdinary, both, noBlock), CallGate::Entry::kEntered);
  EXPECT_EQ(gate.DepthOnThisThread(), 1);
  gate.Leave();
  releaser.join();
  holder.join();
  EXPECT_EQ(holderOutcome, "<no exception>") << "a withdrawn request still ended the wait";
  gate.SetEngine(nullptr);
}

// A wait queued with deadlineOnlyBehindWaits gives up at its deadline only
// while the holder is itself waiting for a frame: behind a holder busy
// otherwise it keeps waiting past the deadline and takes the turn when freed,
// and it gives up as soon as that holder starts a wait. A turn taken as a wait
// is marked from its taking.
TEST_F(CallGateTest, AQueuedWaitGivesUpOnlyBehindAnotherWait) {
  const auto noBlock = [](auto enter) { enter(); };
  struct Case {
    const char* holder;
    bool waitsAtOnce;   // the holder marks its wait before the deadline
    bool waitsLater;    // ... or only after it, while busy
    bool takenAsAWait;  // the holder's turn is marked as it is taken
    CallGate::Entry entry;
  };
  const Case cases[] = {
      {"waiting", true, false, false, CallGate::Entry::kTimedOut},
      {"busy, then freed", false, false, false, CallGate::Entry::kEntered},
      {"busy, then waiting", false, true, false, CallGate::Entry::kTimedOut},
      {"taken as a wait", false, false, true, CallGate::Entry::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
      bool waitsBefore = true;
      EXPECT_EQ(gate.Enter(CallGate::Call::kOrdinary, CallGate::Patience(), noBlock,
                           c.takenAsAWait ? &waitsBefore : nullptr),
                CallGate::Entry::kEntered);
      if (c.waitsAtOnce) gate.SetHolderWaits(true);
      holding = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      if (c.waitsLater) gate.SetHolderWaits(true);
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (c.takenAsAWait) EXPECT_FALSE(waitsBefore) << "a free turn had a mark";
      gate.Leave(c.takenAsAWait ? &waitsBefore : nullptr);
    });
    while (!holding.load()) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(100);
    CallGate::Patience patience;
    patience.deadline = &deadline;
    patience.deadlineOnlyBehindWaits = true;
    std::thread releaser;
    // Frees a holder that is not waiting, so that a broken mark fails the
    // case instead of hanging it.
    if (!c.waitsLater && !c.waitsAtOnce) {
      releaser = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        release = true;
      });
    }
    EXPECT_EQ(gate.Enter(CallGate::Call::kOrdinary, patience, noBlock), c.entry);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    if (!c.waitsAtOnce && !c.takenAsAWait) {
      EXPECT_GE(waited, std::chrono::milliseconds(350)) << "gave up behind a busy holder";
    }
    if (c.entry == CallGate::Entry::kEntered) gate.Leave();
    release = true;
    if (releaser.joinable()) releaser.join();
    holder.join();
    EXPECT_EQ(gate.DepthOnThisThread(), 0);
  }
  // The mark goes with the turn.
  {
    CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
    EXPECT_FALSE(gate.SetHolderWaits(true));
  }
  CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
  EXPECT_FALSE(gate.SetHolderWaits(false));
  // A nested turn taken as a wait (a signal handler's, inside the holder's
  // call) leaves the outer one's mark as it found it, marked or not.
  for (const bool outer : {false, true}) {
    SCOPED_TRACE(outer ? "outer turn waiting" : "outer turn busy");
    gate.SetHolderWaits(outer);
    bool waitsBefore = !outer;
    ASSERT_EQ(gate.Enter(CallGate::Call::kOrdinary, CallGate::Patience(), noBlock, &waitsBefore),
              CallGate::Entry::kEntered);
    EXPECT_EQ(waitsBefore, outer);
    EXPECT_TRUE(gate.SetHolderWaits(true)) << "the nested turn was not marked";
    gate.Leave(&waitsBefore);
    EXPECT_EQ(gate.DepthOnThisThread(), 1);
    EXPECT_EQ(gate.SetHolderWaits(outer), outer);
  }
}

// What the engine publishes (the cached format, the device's name, whether it
// captures) is read from another thread without the turn while the holder
// reconfigures, starts and stops: every format read is one the device was
// connected in, never a mix of two.
TEST_F(CallGateTest, PublishedStateIsReadWithoutTheTurn) {
  DShowVideoCapture& capture = Open();
  const VideoFormat formats[] = {Format(320, 240, 24), Format(160, 120, 32)};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    for (int i = 0; i < 20; ++i) {
      CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
      capture.SetNativeFormat(i % 2);
      capture.StartCapture();
      capture.StopCapture();
    }
    done = true;
  });
  int reads = 0, mixed = 0;
  while (!done.load()) {
    const VideoFormat format = capture.GetCurrentFormat();
    if (format != formats[0] && format != formats[1]) ++mixed;
    capture.IsCapturing();
    if (capture.GetDeviceName().empty()) ++mixed;
    ++reads;
  }
  holder.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(reads, 0);
}

// Blocks until `count` calls wait for the gate's turn.
void AwaitQueued(CallGate& gate, int count) {
  while (gate.QueuedCalls() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A thread that gives its turn up and asks again at once (a script taking
// frames in a loop) goes behind the calls already waiting: were it let in
// first, a woken waiter that had not yet run would never get a turn.
TEST_F(CallGateTest, TurnsGoInTheOrderAsked) {
  std::mutex orderLock;
  std::vector<std::string> order;
  const auto note = [&](const char* who) {
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(who);
  };
  auto first = std::make_unique<CallGate::Turn>(gate, CallGate::Call::kOrdinary);
  std::thread second([&] {
    CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
    note("second");
  });
  AwaitQueued(gate, 1);
  std::thread third([&] {
    CallGate::Turn turn(gate, CallGate::Call::kEndsWaits);
    note("third");
  });
  AwaitQueued(gate, 2);
  first.reset();
  {
    CallGate::Turn again(gate, CallGate::Call::kOrdinary);
    note("first again");
  }
  second.join();
  third.join();
  EXPECT_EQ(order, (std::vector<std::string>{"second", "third", "first again"}));
  EXPECT_EQ(gate.QueuedCalls(), 0);
}

// A signal handler run by a queued call's interrupt check may call the same
// object: that call queues behind its own thread's, which cannot move until
// the handler returns, so it must not wait for it.
TEST_F(CallGateTest, AHandlerOfAQueuedCallIsNotQueuedBehindItself) {
  struct Handler {
    CallGate* gate;
    int checks = 0;
    CallGate::Entry nested = CallGate::Entry::kInterrupted;
    static bool Check(void* context) {
      Handler* self = static_cast<Handler*>(context);
      if (++self->checks == 1) {
        // Bounded, so a gate that queues it behind itself fails the test.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        CallGate::Patience patience;
        patience.deadline = &deadline;
        self->nested = self->gate->Enter(CallGate::Call::kEndsWaits, patience, [](auto enter) { enter(); });
        if (self->nested == CallGate::Entry::kEntered) self->gate->Leave();
      }
      return self->checks > 50;
    }
  };
  std::atomic<bool> held{false};
  std::thread holder([&] {
    CallGate::Turn turn(gate, CallGate::Call::kOrdinary);
    held = true;
    // Until the handler's call queues too: then both of the other thread's wait.
    AwaitQueued(gate, 2);
  });
  while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Handler handler{&gate};
  CallGate::Patience patience;
  patience.interrupted = &Handler::Check;
  patience.context = &handler;
  EXPECT_EQ(gate.Enter(CallGate::Call::kOrdinary, patience, [](auto enter) { enter(); }), CallGate::Entry::kEntered);
  gate.Leave();
  holder.join();
  EXPECT_EQ(handler.nested, CallGate::Entry::kEntered);
  EXPECT_EQ(gate.QueuedCalls(), 0);
}

}  // namespace

// Trouble in the source ends a wait: the graph's events, read while waiting.
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <tuple>

#include "capture/tests/engine_fixture.h"

namespace {

class GraphEventsTest : public EngineTest {
 protected:
  // A small, unthrottled card: frames come as fast as they are taken.
  DShowVideoCapture& OpenFast() {
    UseCaps({Format(320, 240, 24)});
    orvel_scenario_set_frame_rate(0, 0);
    return Open();
  }

  // What ends a run of waits, as text: the message, "bad_alloc", or a marker
  // when 50 frames came without trouble.
  static std::string WaitUntilTrouble(DShowVideoCapture& capture) {
    try {
      for (int i = 0; i < 50; ++i) capture.WaitForNextFrame();
    } catch (const IVideoCapture::Exception& e) {
      return e.message;
    } catch (const std::bad_alloc&) {
      return "bad_alloc";
    }
    return "<no trouble>";
  }

  // After trouble: stopped as StopCapture leaves it, and a new start works.
  static void ExpectStoppedAndRestartable(DShowVideoCapture& capture) {
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_EQ(orvel_graph_is_running(), 0);
    EXPECT_EQ(MessageOf([&] { capture.GetCurrentFrame(); }),
              "DShowVideoCapture::GetCurrentFrame - You did not call StartCapture");
    EXPECT_EQ(MessageOf([&] { capture.WaitForNextFrame(); }),
              "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  }
};

struct SourceTrouble {
  const char* name;
  int trouble;
  const char* outcome;
};

class SourceTroubleTest : public GraphEventsTest, public ::testing::WithParamInterface<SourceTrouble> {};

TEST_P(SourceTroubleTest, EndsTheWaitAndStopsCapturing) {
  const SourceTrouble& t = GetParam();
  orvel_scenario_set_source_trouble(0, t.trouble, 3);
  DShowVideoCapture& capture = OpenFast();
  capture.StartCapture();  // sample 1
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitUntilTrouble(capture), t.outcome);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "noticed late";
  ExpectStoppedAndRestartable(capture);

  // Each start of streaming meets the trouble at its third sample again; the
  // first samples come all the same.
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
  EXPECT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 3);
  EXPECT_EQ(WaitUntilTrouble(capture), t.outcome);
  EXPECT_FALSE(capture.IsCapturing());
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, SourceTroubleTest,
    ::testing::Values(SourceTrouble{"NoSampleMemory", ORVEL_TROUBLE_NO_SAMPLE_MEMORY, "bad_alloc"},
                      SourceTrouble{"NoSampleObject", ORVEL_TROUBLE_NO_SAMPLE_OBJECT, "bad_alloc"},
                      SourceTrouble{"DeviceLost", ORVEL_TROUBLE_DEVICE_LOST,
                                    "DShowVideoCapture::WaitForNextFrame - The capture device was lost"}),
    [](const ::testing::TestParamInfo<SourceTrouble>& info) { return std::string(info.param.name); });

// Events any filter may send: the aborting ones name themselves and their
// HRESULT; a device that comes back (param2 1) and other events end nothing.
struct NotifiedEvent {
  const char* name;
  long code;
  int64_t param1, param2;
  const char* outcome;
};

class NotifiedEventTest : public GraphEventsTest, public ::testing::WithParamInterface<NotifiedEvent> {};

TEST_P(NotifiedEventTest, EndsTheWaitOnlyWhenNoFrameWillCome) {
  const NotifiedEvent& e = GetParam();
  orvel_scenario_set_frame_limit(0, 1);  // one sample a run: the next wait needs the events
  DShowVideoCapture& capture = OpenFast();
  capture.StartCapture();
  ASSERT_EQ(orvel_graph_notify(static_cast<int32_t>(e.code), e.param1, e.param2), 0);
  if (e.outcome) {
    std::string outcome;
    try {
      capture.WaitForNextFrame();
      outcome = "<no exception>";
    } catch (const IVideoCapture::Exception& x) {
      outcome = x.message;
    } catch (const std::bad_alloc&) {
      outcome = "bad_alloc";
    }
    EXPECT_EQ(outcome, e.outcome);
    ExpectStoppedAndRestartable(capture);
    capture.StartCapture();
    EXPECT_TRUE(capture.IsCapturing());
  } else {
    // No frame comes and nothing ends the wait: interrupt it after a few slices.
    int slices = 0;
    capture.SetInterruptCheck([](void* n) { return ++*static_cast<int*>(n) >= 3; }, &slices);
    capture.WaitForNextFrame();
    EXPECT_EQ(slices, 3);
    EXPECT_TRUE(capture.IsCapturing());
    EXPECT_EQ(orvel_graph_is_running(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Events, NotifiedEventTest,
    ::testing::Values(
        NotifiedEvent{"ErrorAbort", EC_ERRORABORT, static_cast<int32_t>(0x8007001F), 0,
                      "DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_ERRORABORT "
                      "(0x8007001F)"},
        NotifiedEvent{"ErrorAbortEx", EC_ERRORABORTEX, static_cast<int32_t>(E_FAIL), 0,
                      "DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_ERRORABORTEX "
                      "(0x80004005)"},
        NotifiedEvent{"UserAbort", EC_USERABORT, 0, 0,
                      "DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_USERABORT "
                      "(0x00000000)"},
        NotifiedEvent{"ErrorAbortOutOfMemory", EC_ERRORABORT, static_cast<int32_t>(E_OUTOFMEMORY), 0, "bad_alloc"},
        NotifiedEvent{"DeviceLost", EC_DEVICE_LOST, 0, 0,
                      "DShowVideoCapture::WaitForNextFrame - The capture device was lost"},
        NotifiedEvent{"DeviceBack", EC_DEVICE_LOST, 0, 1, nullptr},
        NotifiedEvent{"Complete", EC_COMPLETE, 0, 0, nullptr}),
    [](const ::testing::TestParamInfo<NotifiedEvent>& info) { return std::string(info.param.name); });

// Trouble queued while the graph runs, then StartCapture on the running graph
// (timed and untimed): the start raises it, as the next wait would have, and
// leaves the engine stopped; it neither drops it nor waits for a frame that
// cannot come.
struct RunningTrouble {
  const char* name;
  int sourceTrouble;  // 0: an event notified to the graph
  long code;
  int64_t param1;
  const char* outcome;
};

class StartWhileRunningTest : public GraphEventsTest,
                              public ::testing::WithParamInterface<std::tuple<RunningTrouble, bool>> {};

TEST_P(StartWhileRunningTest, RaisesWhatIsQueuedFirst) {
  const RunningTrouble& t = std::get<0>(GetParam());
  const bool timed = std::get<1>(GetParam());
  if (t.sourceTrouble) {
    orvel_scenario_set_source_trouble(0, t.sourceTrouble, 2);
  } else {
    orvel_scenario_set_frame_limit(0, 1);
  }
  DShowVideoCapture& capture = OpenFast();
  capture.StartCapture();  // sample 1
  if (t.sourceTrouble) {
    // The source meets its trouble at sample 2, with nobody waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else {
    ASSERT_EQ(orvel_graph_notify(static_cast<int32_t>(t.code), t.param1, 0), 0);
  }
  ASSERT_TRUE(capture.IsCapturing());
  auto start = std::chrono::steady_clock::now();
  std::string outcome = "<no exception>";
  try {
    if (timed)
      capture.StartCapture(start + std::chrono::seconds(3));
    else
      capture.StartCapture();
  } catch (const IVideoCapture::Exception& x) {
    outcome = x.message;
  } catch (const std::bad_alloc&) {
    outcome = "bad_alloc";
  }
  EXPECT_EQ(outcome, t.outcome);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "waited for a frame";
  ExpectStoppedAndRestartable(capture);
  if (!t.sourceTrouble) {
    capture.StartCapture();
    EXPECT_TRUE(capture.IsCapturing());
  }
}

const RunningTrouble kRunningTroubles[] = {
    {"DeviceLostAtTheSource", ORVEL_TROUBLE_DEVICE_LOST, 0, 0,
     "DShowVideoCapture::WaitForNextFrame - The capture device was lost"},
    {"NoSampleMemoryAtTheSource", ORVEL_TROUBLE_NO_SAMPLE_MEMORY, 0, 0, "bad_alloc"},
    {"NoSampleObjectAtTheSource", ORVEL_TROUBLE_NO_SAMPLE_OBJECT, 0, 0, "bad_alloc"},
    {"DeviceLost", 0, EC_DEVICE_LOST, 0, "DShowVideoCapture::WaitForNextFrame - The capture device was lost"},
    {"ErrorAbort", 0, EC_ERRORABORT, static_cast<int32_t>(E_FAIL),
     "DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_ERRORABORT (0x80004005)"},
    {"ErrorAbortOutOfMemory", 0, EC_ERRORABORT, static_cast<int32_t>(E_OUTOFMEMORY), "bad_alloc"},
    {"UserAbort", 0, EC_USERABORT, 0,
     "DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: EC_USERABORT (0x00000000)"},
};

INSTANTIATE_TEST_SUITE_P(EachTrouble, StartWhileRunningTest,
                         ::testing::Combine(::testing::ValuesIn(kRunningTroubles), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RunningTrouble, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Timed" : "_Untimed");
                         });

// Trouble from an earlier run, left unread when the script stopped, does not
// end the next run.
TEST_F(GraphEventsTest, EventsOfAnEarlierRunAreDropped) {
  orvel_scenario_set_frame_limit(0, 1);  // one sample a run: the next wait needs the events
  DShowVideoCapture& capture = OpenFast();
  capture.StartCapture();
  ASSERT_EQ(orvel_graph_notify(EC_ERRORABORT, static_cast<int32_t>(E_FAIL), 0), 0);
  capture.StopCapture();
  capture.StartCapture();
  int slices = 0;
  capture.SetInterruptCheck([](void* n) { return ++*static_cast<int*>(n) >= 2; }, &slices);
  capture.WaitForNextFrame();
  EXPECT_EQ(slices, 2);
  EXPECT_TRUE(capture.IsCapturing());
}

// Without an event queue the graph still captures.
TEST_F(GraphEventsTest, AGraphWithoutEventsIsAllowed) {
  orvel_fault_set("QueryInterface(IID_IMediaEvent)", E_NOINTERFACE, 1);
  DShowVideoCapture& capture = OpenFast();
  capture.StartCapture();
  capture.WaitForNextFrame();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 320 * 240 * 3);
}

// A streaming thread that cannot start is the graph's failure to run.
TEST_F(GraphEventsTest, AStreamingThreadThatCannotStartFailsTheRun) {
  DShowVideoCapture& capture = OpenFast();
  orvel_fault_set("StreamingThread::Start", E_FAIL, 1);
  EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }),
            "DShowVideoCapture::StartCapture - Failed to start the filter graph");
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(orvel_graph_is_running(), 0);
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
}

}  // namespace

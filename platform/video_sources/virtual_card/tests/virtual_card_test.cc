/*
 * Checks the virtual card as a filter: its pins and crossbar, its states, and the delivery of
 * frames on its streaming thread. The usual path is to describe the device, open and connect it,
 * run, wait for the callback to see some buffers, and stop. Counts are compared after Stop, or
 * after a frame limit has been reached, because frames may still be arriving before that. The
 * callback keeps counting across runs, so tests either expect totals or put a new one in place.
 */
#include <thread>

#include "platform/video_sources/virtual_card/tests/card_fixture.h"

namespace filters_test {
namespace {

using VirtualCardTest = CardTest;

TEST_F(VirtualCardTest, HasACapturePinAndAnAnalogInputFedByItsCrossbar) {
  Open();
  PIN_INFO info;
  ASSERT_EQ(capturePin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.achName), L"Capture");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(info.pFilter, capture.Get());
  // QueryPinInfo adds a reference to the filter it names, which the caller has to give back.
  info.pFilter->Release();

  ASSERT_TRUE(analogIn);
  ASSERT_EQ(analogIn->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.achName), L"Analog Video In");
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  info.pFilter->Release();

  ComPtr<IPin> found;
  EXPECT_EQ(capture->FindPin(L"Capture", found.Receive()), S_OK);
  EXPECT_EQ(found.Get(), capturePin.Get());
  EXPECT_EQ(capture->FindPin(L"Preview", found.Receive()), VFW_E_NOT_FOUND);

  // The same crossbar object every time.
  ComPtr<IBaseFilter> again;
  ComPtr<IPin> againPin;
  // The crossbar has not left a graph in between, so GetCrossbar has no reason to make a new
  // instance.
  ASSERT_EQ(card->GetCrossbar(again.Receive(), againPin.Receive()), S_OK);
  EXPECT_EQ(again.Get(), crossbarFilter.Get());
  EXPECT_EQ(againPin.Get(), analogIn.Get());
  CLSID clsid;
  crossbarFilter->GetClassID(&clsid);
  EXPECT_EQ(clsid, standin::CLSID_StandinCrossbar);
}

TEST_F(VirtualCardTest, WithoutACrossbarThereIsOnlyTheCapturePin) {
  device.hasCrossbar = false;
  Open();
  EXPECT_FALSE(crossbarFilter);
  // Values that are not null, so that the checks below prove GetCrossbar clears both even though
  // S_FALSE is a success code.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(1);
  IPin* pin = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(card->GetCrossbar(&filter, &pin), S_FALSE);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(pin, nullptr);
  EXPECT_FALSE(PinAt(capture.Get(), 1));
}

TEST_F(VirtualCardTest, FilterRemembersItsGraphAndName) {
  Open();
  // A null graph means leaving. The name passed with it is dropped, and the filter reports an
  // empty one.
  ASSERT_EQ(capture->JoinFilterGraph(nullptr, L"ignored"), S_OK);
  FILTER_INFO info;
  ASSERT_EQ(capture->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);
  EXPECT_EQ(std::wstring(info.achName), L"");
}

TEST_F(VirtualCardTest, BufferCallbackOncePerSampleOnTheStreamingThread) {
  OpenAndConnect();
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(5));
  Stop();
  // Taken after Stop, so the count can no longer move while it is compared with the device's own.
  int calls = callback->BufferCalls();
  EXPECT_EQ(calls, FramesDelivered()) << "one callback per delivered sample";
  std::vector<std::thread::id> threads = callback->Threads();
  // All samples of a run come from one thread, and that thread is not the one that called Run.
  for (std::thread::id id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front());
  }
  EXPECT_EQ(callback->LastLength(), 640 * 480 * 3);
  EXPECT_EQ(callback->LastAcquire(), S_OK);

  // Stop returned with nothing in flight: nothing more arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(callback->BufferCalls(), calls);
}

// Sample times step by the pacing interval: the format's AvgTimePerFrame, or
// the scenario's rate when one is set. (Wall-clock pacing is left to the
// benchmarks: timed assertions are flaky on shared machines.)
TEST_F(VirtualCardTest, SamplesArePacedByTheFormatOrTheScenarioRate) {
  // The first case leaves the rate unset with -1 and gets the format's 333333 units, about 33.3
  // ms; the second sets 200 frames a second, or 5 ms.
  const struct {
    double frameRate;
    double secondsPerFrame;
  } cases[] = {{-1, 333333 / 1e7}, {200, 1 / 200.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameRate);
    device.frameRate = c.frameRate;
    OpenAndConnect();
    Run();
    ASSERT_TRUE(callback->WaitForBuffers(3));
    Stop();  // nothing in flight: the two figures below belong together
    // The first sample has time 0, so after n samples the last time is n - 1 steps: at 200 a
    // second the third sample is stamped 0.010 s.
    EXPECT_NEAR(callback->LastTime(), (callback->BufferCalls() - 1) * c.secondsPerFrame, 1e-6);
    Close();
    // A new count for the next case, whose expected time is worked out from the number of calls.
    callback = RecordingCallback::Create();
  }
}

TEST_F(VirtualCardTest, StopWakesAPacingWait) {
  device.frameRate = 0.001;  // the second frame would come after 1000 s
  OpenAndConnect();
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(1));
  Stop();  // hangs here if the pacing wait is not interrupted
  EXPECT_EQ(callback->BufferCalls(), 1);
}

TEST_F(VirtualCardTest, FrameLimitHoldsForEachRun) {
  device.frameLimit = 3;
  OpenAndConnect();
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(callback->BufferCalls(), 3) << "delivered past the limit";

  // Pausing and running again is a new run.
  ASSERT_EQ(capture->Pause(), S_OK);
  ASSERT_EQ(capture->Run(0), S_OK);
  // The limit starts again but the callback's count does not: 3 from the first run and 3 from the
  // second.
  ASSERT_TRUE(callback->WaitForBuffers(6));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(callback->BufferCalls(), 6);
}

TEST_F(VirtualCardTest, FrameLimitZeroNeverDelivers) {
  // Zero is a limit like any other and does not mean unlimited.
  device.frameLimit = 0;
  OpenAndConnect();
  Run();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Stop();
  EXPECT_EQ(callback->BufferCalls(), 0);
  EXPECT_EQ(FramesDelivered(), 0);
}

TEST_F(VirtualCardTest, UnconnectedCardRunsWithoutDelivering) {
  Open();
  // Running without a connection succeeds and changes the state, though there is nowhere to
  // deliver to.
  ASSERT_EQ(capture->Run(0), S_OK);
  FILTER_STATE state;
  capture->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  ASSERT_EQ(capture->Stop(), S_OK);
  EXPECT_EQ(FramesDelivered(), 0);
}

TEST_F(VirtualCardTest, PinsRefuseToChangeConnectionsWhileRunning) {
  OpenAndConnect();
  Run();
  EXPECT_EQ(capturePin->Disconnect(), VFW_E_NOT_STOPPED);
  Stop();
  EXPECT_EQ(capturePin->Disconnect(), S_OK);
  // Nothing is connected any more: S_FALSE, a success code that still tells the caller nothing was
  // done.
  EXPECT_EQ(capturePin->Disconnect(), S_FALSE);
}

TEST_F(VirtualCardTest, RunsAgainAfterReconnecting) {
  OpenAndConnect();
  Run();
  ASSERT_TRUE(callback->WaitForBuffers(1));
  Disconnect();
  ASSERT_EQ(Connect(), S_OK);
  // The callback is the same as before the reconnection, so the wait asks for two buffers beyond
  // those already counted.
  int before = callback->BufferCalls();
  Run();
  EXPECT_TRUE(callback->WaitForBuffers(before + 2));
}

}  // namespace
}  // namespace filters_test

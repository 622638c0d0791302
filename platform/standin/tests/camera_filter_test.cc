// The camera capture filter over GStreamer test sources: its modes, its frames
// and how it reports trouble to the graph it joined.
#include "platform/standin/cameras/camera_filter.h"
#include "platform/standin/camera_devices.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "platform/standin/tests/card_fixture.h"

namespace filters_test {
namespace {

using standin::CameraMode;

// Stands in for the graph's event queue: records what the filter notifies.
class EventSinkGraph : public standin::ComObject<IFilterGraph, IMediaEventSink> {
 public:
  struct Event {
    long code;
    // A parameter may carry a pointer; it is kept as a plain number and no reference is taken, so
    // it is fit for comparing only.
    LONG_PTR param1, param2;
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // With two interfaces on one object, the cast decides which pointer goes out. IUnknown always
    // goes through IFilterGraph, because COM identifies an object by getting the same IUnknown
    // pointer each time.
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) return standin::Hand(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaEventSink) return standin::Hand(static_cast<IMediaEventSink*>(this), ppv);
    return E_NOINTERFACE;
  }
  // The tests that use this graph wire the pins themselves and only need somewhere to notify, so
  // the calls that edit a graph are refused.
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR param1, LONG_PTR param2) override {
    // The filter may notify from a streaming thread while the test's thread waits or counts, so
    // the list is touched only under the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({code, param1, param2});
    changed_.notify_all();
    return S_OK;
  }

  // The first event, waiting at most `limit` for it.
  bool WaitForEvent(std::chrono::milliseconds limit, Event* event) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping, so an event that came before this call is not
    // missed. The event is copied and stays in the list: EventCount still includes it, and a
    // second wait returns the same one.
    if (!changed_.wait_for(lock, limit, [&] { return !events_.empty(); })) return false;
    *event = events_.front();
    return true;
  }
  size_t EventCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

CameraMode Raw(const char* format, int w, int h, int fps) { return {"video/x-raw", format, w, h, fps, 1}; }

class CameraFilterTest : public CardTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(standin::EnsureGstreamer()); }

  // The camera replaces the card; CardTest's wiring works for any capture filter.
  void OpenCamera(const std::string& launch, const std::vector<CameraMode>& modes) {
    device = standin::LaunchedCamera("Test Camera", launch, modes);
    ASSERT_EQ(standin::CreateCameraCaptureFilter(device, IID_IBaseFilter, capture.ReceiveVoid()), S_OK);
    // Starting from an error means that a helper which never wrote the result could not pass for
    // the S_FALSE expected below.
    HRESULT crossbarResult = E_UNEXPECTED;
    OpenAround(&crossbarResult);
    // A fatal assertion in a helper returns from that helper only, so it has to be looked for here
    // before going on with half-built wiring.
    if (HasFatalFailure()) return;
    EXPECT_EQ(crossbarResult, S_FALSE);
    ASSERT_EQ(capture->JoinFilterGraph(graph.Get(), L"Capture Filter"), S_OK);
  }

  // Starts from the downstream end: the renderer and the grabber must already run when the
  // camera's first sample reaches them. The source comes last, and passes through Pause on its way
  // to Run.
  void StartRunning() {
    ASSERT_EQ(renderer->Run(0), S_OK);
    ASSERT_EQ(grabberFilter->Run(0), S_OK);
    ASSERT_EQ(capture->Pause(), S_OK);
    ASSERT_EQ(capture->Run(0), S_OK);
  }

  // The graph is a member of this class, so it is destroyed before the members of CardTest, the
  // capture filter among them. The filter must leave the graph here, while the graph still exists.
  // The null check covers a test that failed before creating the filter.
  ~CameraFilterTest() override {
    Close();
    if (capture) capture->JoinFilterGraph(nullptr, nullptr);
  }

  ComPtr<EventSinkGraph> graph{new EventSinkGraph()};
};

// The RGB mode stands last so that leaving it out does not shift the others: indexes 0 to 2 match
// the tables in the tests below.
const std::vector<CameraMode> kModes = {Raw("YUY2", 320, 240, 30), Raw("BGR", 160, 120, 60),
                                        Raw("BGRx", 64, 48, 30), Raw("RGB", 64, 48, 30)};

TEST_F(CameraFilterTest, ListsItsModesWithDirectShowMeaning) {
  OpenCamera("videotestsrc is-live=true", kModes);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 3) << "RGB order has no DirectShow name";
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  // DirectShow reads a positive height in an RGB format as bottom-up rows, so the camera's
  // top-down rows are announced with a negative one. YUY2 is top-down either way and keeps its
  // positive height. The byte order BGR is what DirectShow calls RGB24.
  struct {
    int32_t width, height;
    int bits;
    GUID subtype;
  } expected[] = {{320, 240, 16, MEDIASUBTYPE_YUY2}, {160, -120, 24, MEDIASUBTYPE_RGB24}, {64, -48, 32, MEDIASUBTYPE_RGB32}};
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, expected[i].width);
    EXPECT_EQ(vih->bmiHeader.biHeight, expected[i].height);
    EXPECT_EQ(vih->bmiHeader.biBitCount, expected[i].bits);
    EXPECT_EQ(mt->subtype, expected[i].subtype);
    // GetStreamCaps allocates a new media type on each call and it belongs to the caller.
    standin::DeleteMediaType(mt);
  }
  AM_MEDIA_TYPE* past = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps;
  // `count` is the first index past the end. That is S_FALSE, not a failure code, and the pointer
  // must be null so that nobody frees it.
  EXPECT_EQ(config->GetStreamCaps(count, &past, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(past, nullptr);
}

TEST_F(CameraFilterTest, DeliversEachModeWithItsFrameSize) {
  OpenCamera("videotestsrc is-live=true", kModes);
  // Bytes per pixel are 2, 3 and 4, giving 153600, 57600 and 12288. A 24-bit row is 160 * 3 = 480
  // bytes, already a multiple of 4, so no row padding enters the sum.
  const long lengths[] = {320 * 240 * 2, 160 * 120 * 3, 64 * 48 * 4};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    // The format is set before connecting, as a connected pin refuses it; the Disconnect at the
    // end of the round makes the next SetFormat possible.
    ASSERT_EQ(config->SetFormat(mt), S_OK);
    standin::DeleteMediaType(mt);
    ASSERT_EQ(Connect(), S_OK);
    // The callback keeps counting from one round to the next, so the wait is relative to what was
    // there before this start.
    int before = callback->BufferCalls();
    StartRunning();
    ASSERT_TRUE(callback->WaitForBuffers(before + 3));
    EXPECT_EQ(callback->LastLength(), lengths[i]);
    EXPECT_EQ(callback->LastAcquire(), S_OK) << "frames are the pool's reference-counted memory";
    Disconnect();
  }
  // Stopping and reconnecting between modes must not look like a lost device to the graph.
  EXPECT_EQ(graph->EventCount(), 0u);
}

TEST_F(CameraFilterTest, SetFormatTakesListedModesOnly) {
  OpenCamera("videotestsrc is-live=true", {Raw("YUY2", 320, 240, 30), Raw("YUY2", 320, 240, 5)});
  // Intervals are in 100 ns units: 10000000 / 30 = 333333 and 10000000 / 5 = 2000000. The asked
  // 1500000 is 500000 away from the second and 1166667 from the first, so the second wins. The
  // cases run on one pin in this order: the one without a rate follows a choice of 2000000, and so
  // shows that the first mode is taken rather than the current one kept.
  struct Case {
    LONG width, height;
    int bits;
    DWORD fourcc;
    REFERENCE_TIME perFrame;
    HRESULT result;
    REFERENCE_TIME chosen;  // the mode's rate
  } cases[] = {
      {320, 240, 16, standin::kFourccYUY2, 333333, S_OK, 333333},
      {320, 240, 16, standin::kFourccYUY2, 2000000, S_OK, 2000000},
      {320, 240, 16, standin::kFourccYUY2, 1500000, S_OK, 2000000},  // the nearest rate
      {320, 240, 16, standin::kFourccYUY2, 0, S_OK, 333333},          // no rate: the first
      {640, 480, 16, standin::kFourccYUY2, 333333, VFW_E_INVALIDMEDIATYPE, 0},
      {320, -240, 16, standin::kFourccYUY2, 333333, S_OK, 333333},
      {320, 240, 24, BI_RGB, 333333, VFW_E_INVALIDMEDIATYPE, 0},
  };
  for (const Case& c : cases) {
    standin::MediaType asked = standin::VideoMediaType(c.width, c.height, c.bits, c.fourcc, c.perFrame);
    ASSERT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&asked.Get())), c.result) << c.perFrame;
    if (FAILED(c.result)) continue;
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame, c.chosen);
    standin::DeleteMediaType(mt);
  }
  ASSERT_EQ(Connect(), S_OK);
  standin::MediaType other = standin::VideoMediaType(320, 240, 16, standin::kFourccYUY2, 333333);
  // The last accepted case left the pin at this very format, so it is the connection that makes
  // SetFormat refuse, not the format.
  EXPECT_EQ(config->SetFormat(const_cast<AM_MEDIA_TYPE*>(&other.Get())), VFW_E_NOT_STOPPED);
}

TEST_F(CameraFilterTest, HeldFramesKeepTheirBytesWhileTheCameraGoesOn) {
  // The ball moves, so successive frames differ. With a still picture, a held buffer that was
  // written over would go unnoticed.
  OpenCamera("videotestsrc is-live=true pattern=ball", {Raw("BGRx", 64, 48, 60)});
  ASSERT_EQ(Connect(), S_OK);
  callback->keepFrames = true;
  StartRunning();
  ASSERT_TRUE(callback->WaitForBuffers(4));
  // Keeping stops before the frames are taken, so that later frames go back to the camera instead
  // of piling up here.
  callback->keepFrames = false;
  std::vector<ComPtr<ISampleMemory>> kept = callback->TakeKept();
  std::vector<std::vector<BYTE>> copies;
  for (auto& m : kept) copies.emplace_back(m->Data(), m->Data() + m->Length());
  int seen = callback->BufferCalls();
  // Ten more frames give the camera time to reuse any buffer it wrongly thinks is free; the held
  // bytes are compared with their copies only after that.
  ASSERT_TRUE(callback->WaitForBuffers(seen + 10));
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(std::vector<BYTE>(kept[i]->Data(), kept[i]->Data() + kept[i]->Length()), copies[i]) << i;
  }
}

TEST_F(CameraFilterTest, AStreamThatEndsIsALostDevice) {
  OpenCamera("videotestsrc is-live=true num-buffers=3", {Raw("YUY2", 64, 48, 30)});
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  EventSinkGraph::Event event{};
  ASSERT_TRUE(graph->WaitForEvent(std::chrono::seconds(5), &event));
  EXPECT_EQ(event.code, EC_DEVICE_LOST);
  // param1 is the filter's IUnknown pointer, so the filter is cast the same way before the two are
  // compared as numbers.
  EXPECT_EQ(event.param1, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(capture.Get())));
  EXPECT_EQ(event.param2, 0);
  // The end of the stream must not overtake the data: all three frames arrive before the loss is
  // reported.
  EXPECT_EQ(callback->BufferCalls(), 3);
  // Leaves time for a second, unwanted notification to turn up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(graph->EventCount(), 1u) << "notified once";
}

TEST_F(CameraFilterTest, AStreamThatFailsAbortsWithAnError) {
  // The source cannot give the mode's format: negotiation fails.
  OpenCamera("videotestsrc is-live=true ! video/x-raw,format=GRAY8", {Raw("YUY2", 64, 48, 30)});
  // Connecting succeeds, since it does not try the source; the mismatch shows only once the stream
  // starts.
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  EventSinkGraph::Event event{};
  ASSERT_TRUE(graph->WaitForEvent(std::chrono::seconds(5), &event));
  EXPECT_EQ(event.code, EC_ERRORABORT);
  // param1 is pointer-sized, so it is cut down to an HRESULT before its sign is tested. Which
  // error it is does not matter here.
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(event.param1)));
}

TEST_F(CameraFilterTest, StopsPromptlyAndStartsAgain) {
  OpenCamera("videotestsrc is-live=true", {Raw("YUY2", 64, 48, 30)});
  ASSERT_EQ(Connect(), S_OK);
  for (int run = 0; run < 3; ++run) {
    int before = callback->BufferCalls();
    StartRunning();
    ASSERT_TRUE(callback->WaitForBuffers(before + 2));
    // Only Stop is timed; the wait for frames before it depends on the camera's rate.
    auto start = std::chrono::steady_clock::now();
    Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

}  // namespace
}  // namespace filters_test

namespace filters_test {
namespace {

// The whole road in the stand-in's own graph: the camera's end becomes an event
// its owner reads, naming the camera's filter.
TEST_F(CameraFilterTest, TheGraphQueuesTheLossForItsOwner) {
  device = standin::LaunchedCamera("Test Camera", "videotestsrc is-live=true num-buffers=2",
                                   {CameraMode{"video/x-raw", "YUY2", 64, 48, 30, 1}});
  ComPtr<IGraphBuilder> graphBuilder;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, graphBuilder.ReceiveVoid()), S_OK);
  ASSERT_EQ(standin::CreateCameraCaptureFilter(device, IID_IBaseFilter, capture.ReceiveVoid()), S_OK);
  grabberFilter = MakeGrabber();
  renderer = MakeNullRenderer();
  ASSERT_EQ(graphBuilder->AddFilter(capture.Get(), L"Capture Filter"), S_OK);
  ASSERT_EQ(graphBuilder->AddFilter(grabberFilter.Get(), L"Sample Grabber Filter"), S_OK);
  ASSERT_EQ(graphBuilder->AddFilter(renderer.Get(), L"Null Renderer Filter"), S_OK);
  // ConnectDirect works on filters that are already in the graph, so the three AddFilter calls
  // come first.
  ASSERT_EQ(graphBuilder->ConnectDirect(PinAt(capture.Get(), 0).Get(), PinAt(grabberFilter.Get(), 0).Get(), nullptr),
            S_OK);
  ASSERT_EQ(graphBuilder->ConnectDirect(PinAt(grabberFilter.Get(), 1).Get(), PinAt(renderer.Get(), 0).Get(), nullptr),
            S_OK);
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graphBuilder->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
  ASSERT_EQ(graphBuilder->QueryInterface(IID_IMediaEvent, events.ReceiveVoid()), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));

  long code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  // Waits up to 5000 ms, ample for a source that ends after two frames at 30 per second.
  ASSERT_EQ(events->GetEvent(&code, &param1, &param2, 5000), S_OK);
  EXPECT_EQ(code, EC_DEVICE_LOST);
  EXPECT_EQ(param1, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(capture.Get())));
  EXPECT_EQ(param2, 0);
  // The event holds a reference on the filter named by param1, and this releases it, so the
  // parameters are compared before this call.
  events->FreeEventParams(code, param1, param2);
  // Filters are removed only from a stopped graph, so this comes before RemoveEveryFilter.
  control->Stop();
  RemoveEveryFilter(graphBuilder.Get());
}

}  // namespace
}  // namespace filters_test

namespace filters_test {
namespace {

// fork() while a camera streams (as multiprocessing does): the child has
// neither our streaming thread nor GStreamer's. Stopping what it inherited must
// not wait on them, it finds no cameras, and the parent streams on.
TEST_F(CameraFilterTest, AForkedChildLetsGoOfTheCameraWithoutWaiting) {
  OpenCamera("videotestsrc is-live=true", {Raw("YUY2", 64, 48, 30)});
  ASSERT_EQ(Connect(), S_OK);
  StartRunning();
  // Frames must be flowing before the fork, so that the parent really has streaming threads for
  // the child to lack.
  ASSERT_TRUE(callback->WaitForBuffers(2));
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);  // a hang ends the child, and the parent sees it
    auto start = std::chrono::steady_clock::now();
    capture->Stop();
    bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    // _exit skips destructors and the test framework's own ending, so the child neither tears down
    // the fixture nor reports results a second time. The status is 0 only if Stop was quick and no
    // camera was found.
    _exit(quick && standin::MachineCameras().empty() ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  // Longer than the child's alarm of 10 seconds, so a hung child normally ends itself first and
  // the kill below is a last resort.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With WNOHANG, waitpid returns 0 while the child still runs, which lets the loop watch the
  // deadline.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // A killed child still has to be collected, or it would remain as a zombie.
      waitpid(pid, &status, 0);
      FAIL() << "the child hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by its alarm died of a signal, so WIFEXITED is false and the hang counts as a
  // failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Counted afresh after the child has gone, so frames delivered during the wait do not satisfy
  // the check.
  int seen = callback->BufferCalls();
  EXPECT_TRUE(callback->WaitForBuffers(seen + 3)) << "the parent's camera stopped";
}

}  // namespace
}  // namespace filters_test

// The whole stand-in as the engine drives it: the first device's capture filter,
// a sample grabber and a null renderer, built, run, stopped and rebuilt through
// the graph manager and the capture graph builder.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/emulation/com/com_object.h"
#include "platform/emulation/graph/graph_walk.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

// Counts BufferCB calls and signals an auto-reset event after each.
class CountingCallback : public standin::ComObject<ISampleGrabberCB> {
 public:
  CountingCallback() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~CountingCallback() override { CloseHandle(event_); }

  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE* buffer, long length) override {
    if (buffer && length > 0) ++samples_;
    SetEvent(event_);
    return S_OK;
  }

  // Waits for `count` more samples; false when they do not come at all.
  bool WaitFor(int count) {
    for (int i = 0; i < count; ++i) {
      if (WaitForSingleObject(event_, 20000) != WAIT_OBJECT_0) return false;
    }
    return true;
  }
  int64_t Samples() const { return samples_.load(); }

 private:
  HANDLE event_;
  std::atomic<int64_t> samples_{0};
};

class GraphPipelineTest : public StandinTest {
 protected:
  template <class T>
  static ComPtr<T> Create(REFCLSID clsid, REFIID iid) {
    ComPtr<T> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, 7, iid, object.ReceiveVoid()), S_OK);
    return object;
  }

  void Build() {
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0), S_OK);
    ComPtr<IMoniker> moniker;
    ASSERT_EQ(monikers->Next(1, moniker.Receive(), nullptr), S_OK);
    ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, capture_.ReceiveVoid()), S_OK);

    grabberFilter_ = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(grabberFilter_.Query(IID_ISampleGrabber, grabber), S_OK);
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = GUID_NULL;
    mt.formattype = FORMAT_VideoInfo;
    ASSERT_EQ(grabber->SetMediaType(&mt), S_OK);
    ASSERT_EQ(grabber->SetBufferSamples(TRUE), S_OK);
    ASSERT_EQ(grabber->SetCallback(callback_.Get(), 1), S_OK);
    renderer_ = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);

    graph_ = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    builder_ = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    ASSERT_EQ(builder_->SetFiltergraph(graph_.Get()), S_OK);
    ASSERT_EQ(graph_.Query(IID_IMediaControl, control_), S_OK);
  }

  void AddAndRender() {
    ASSERT_EQ(graph_->AddFilter(capture_.Get(), L"Capture Filter"), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabberFilter_.Get(), L"Sample Grabber Filter"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_.Get(), L"Null Renderer Filter"), S_OK);
    ASSERT_EQ(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture_.Get(),
                                     grabberFilter_.Get(), renderer_.Get()),
              S_OK);
  }

  void TakeApart() {
    control_->Stop();
    RemoveEveryFilter(graph_.Get());
  }

  ComPtr<IAMCrossbar> FindCrossbar() {
    ComPtr<IAMCrossbar> crossbar;
    EXPECT_EQ(builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture_.Get(), IID_IAMCrossbar,
                                      crossbar.ReceiveVoid()),
              S_OK);
    return crossbar;
  }

  ComPtr<CountingCallback> callback_ = standin::MakeCom<CountingCallback>();
  ComPtr<IBaseFilter> capture_, grabberFilter_, renderer_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<ICaptureGraphBuilder2> builder_;
  ComPtr<IMediaControl> control_;
};

TEST_F(GraphPipelineTest, BuildRunStopRebuild) {
  orvel_scenario_set_frame_rate(0, 0);  // unthrottled: no waiting on the clock
  Build();
  AddAndRender();
  EXPECT_EQ(orvel_graph_filter_count(), 4);
  EXPECT_STREQ(orvel_graph_filter_name(3), "Crossbar");
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  ComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture_.Get(), IID_IAMCrossbar,
                                    crossbar.ReceiveVoid()),
            S_OK);
  ComPtr<IAMStreamConfig> config;
  EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture_.Get(), IID_IAMStreamConfig,
                                    config.ReceiveVoid()),
            S_OK);

  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(control_->Run(), S_FALSE);
    EXPECT_EQ(orvel_graph_is_running(), 1);
    ASSERT_TRUE(callback_->WaitFor(3));
    ASSERT_EQ(control_->Stop(), S_OK);
    int64_t atStop = callback_->Samples();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(callback_->Samples(), atStop) << "a sample arrived after Stop returned";
  }

  // The engine's reconfiguration: empty the graph, put the three back, render.
  TakeApart();
  EXPECT_EQ(orvel_graph_filter_count(), 0);
  ComPtr<ISampleGrabber> grabber;
  ASSERT_EQ(grabberFilter_.Query(IID_ISampleGrabber, grabber), S_OK);
  AM_MEDIA_TYPE apart{};
  EXPECT_EQ(grabber->GetConnectedMediaType(&apart), VFW_E_NOT_CONNECTED) << "taken apart";
  AddAndRender();
  EXPECT_EQ(orvel_graph_filter_count(), 4);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  ASSERT_EQ(control_->Run(), S_FALSE);
  ASSERT_TRUE(callback_->WaitFor(2));
  // Released running, graph manager first, as the engine's destructor does.
  control_.Reset();
  builder_.Reset();
  graph_.Reset();
}

// Each build of the graph brings a new crossbar instance, as a system's may;
// the route is the card's, so one set while apart holds in the next build.
TEST_F(GraphPipelineTest, EachBuildBringsANewCrossbarWithTheCardsRoute) {
  Build();
  AddAndRender();
  ComPtr<IAMCrossbar> first = FindCrossbar();
  ASSERT_TRUE(first);
  EXPECT_EQ(FindCrossbar().Get(), first.Get()) << "the same instance within one build";

  TakeApart();
  ASSERT_EQ(first->Route(0, 2), S_OK);  // S-Video, while apart
  AddAndRender();
  ComPtr<IAMCrossbar> second = FindCrossbar();
  ASSERT_TRUE(second);
  EXPECT_NE(second.Get(), first.Get());
  long input = -1;
  EXPECT_EQ(second->get_IsRoutedTo(0, &input), S_OK);
  EXPECT_EQ(input, 2);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
  EXPECT_EQ(orvel_graph_filter_count(), 4) << "one crossbar in the graph";

  // The old instance is let go by the card; once its last reference goes, it is gone.
  int64_t live = orvel_live_objects();
  first.Reset();
  EXPECT_LT(orvel_live_objects(), live);
}

// Trouble in the card's source reaches the graph's queue, and the source then
// delivers nothing more until the graph stops.
struct TroubleCase {
  const char* name;
  int trouble;
  long code;
  bool deviceParam;  // param1 is the capture filter, else the HRESULT
};

class SourceTroubleTest : public GraphPipelineTest, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(SourceTroubleTest, NotifiesTheGraphAndStopsDelivering) {
  const TroubleCase& t = GetParam();
  orvel_scenario_set_frame_rate(0, 0);
  orvel_scenario_set_source_trouble(0, t.trouble, 3);
  Build();
  AddAndRender();
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph_.Query(IID_IMediaEvent, events), S_OK);
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, t.code);
    if (t.deviceParam) {
      EXPECT_TRUE(standin::SameObject(reinterpret_cast<IUnknown*>(p1), capture_.Get()));
    } else {
      EXPECT_EQ(p1, static_cast<LONG_PTR>(E_OUTOFMEMORY));
    }
    EXPECT_EQ(p2, 0);
    events->FreeEventParams(code, p1, p2);
    int64_t samples = callback_->Samples();
    EXPECT_EQ(samples, 2 * (start + 1)) << "the samples before the trouble";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(callback_->Samples(), samples) << "delivering after the trouble";
    EXPECT_EQ(orvel_graph_is_running(), 1);
    ASSERT_EQ(control_->Stop(), S_OK);  // the next start meets it afresh
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, SourceTroubleTest,
                         ::testing::Values(TroubleCase{"NoSampleMemory", ORVEL_TROUBLE_NO_SAMPLE_MEMORY, EC_ERRORABORT,
                                                       false},
                                           TroubleCase{"NoSampleObject", ORVEL_TROUBLE_NO_SAMPLE_OBJECT, EC_ERRORABORT,
                                                       false},
                                           TroubleCase{"DeviceLost", ORVEL_TROUBLE_DEVICE_LOST, EC_DEVICE_LOST, true}),
                         [](const ::testing::TestParamInfo<TroubleCase>& info) {
                           return std::string(info.param.name);
                         });

// std::thread failing to start is a failed Run, not an exception through COM.
TEST_F(GraphPipelineTest, AStreamingThreadThatCannotStartFailsRun) {
  Build();
  AddAndRender();
  ASSERT_EQ(orvel_fault_set("StreamingThread::Start", E_FAIL, 1), 0);
  EXPECT_EQ(control_->Run(), E_OUTOFMEMORY);
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_TRUE(SUCCEEDED(control_->Run()));
  EXPECT_TRUE(callback_->WaitFor(1));
}

}  // namespace

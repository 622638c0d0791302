#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

std::vector<std::string> GraphFilterNames() {
  std::vector<std::string> names;
  for (int i = 0; i < orvel_graph_filter_count(); ++i) names.push_back(orvel_graph_filter_name(i));
  return names;
}

using GraphAssemblyTest = EngineTest;

TEST_F(GraphAssemblyTest, NewEngineHoldsTheConnectedStoppedGraph) {
  UseCaps({Format(320, 240, 24)});
  DShowVideoCapture& capture = Open();
  std::vector<std::string> names = GraphFilterNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Capture Filter");
  EXPECT_EQ(names[1], "Sample Grabber Filter");
  EXPECT_EQ(names[2], "Null Renderer Filter");
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 24));
  // Each call gives back its thread's initialisation; the engine holds the
  // multithreaded apartment in between.
  EXPECT_EQ(orvel_com_depth(), 0);
  EXPECT_EQ(orvel_com_mta_usages(), 1);
  engine.reset();
  EXPECT_EQ(orvel_com_mta_usages(), 0);
}

TEST_F(GraphAssemblyTest, GettersReadTheCachedFormatSignIncluded) {
  UseCaps({Format(320, -240, 24)});
  DShowVideoCapture& capture = Open();
  VideoFormat f = capture.GetCurrentFormat();
  EXPECT_EQ(f, Format(320, -240, 24));
  EXPECT_EQ(capture.GetWidth(), f.width);
  EXPECT_EQ(capture.GetHeight(), f.height);
  EXPECT_EQ(capture.GetBitsPerPixel(), f.bitsPerPixel);
  EXPECT_EQ(capture.GetFourCC(), f.fourCC);
}

TEST_F(GraphAssemblyTest, OpensTheFirstOfTwoDevices) {
  UseCaps({Format(352, 288, 24)});
  orvel_scenario_add_device("second");
  EXPECT_EQ(Open().GetCurrentFormat(), Format(352, 288, 24));
}

TEST_F(GraphAssemblyTest, NoDeviceFailsAndLeavesComAsItWas) {
  orvel_scenario_clear_devices();
  EXPECT_EQ(MessageOf([&] { Open(); }), "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device");
  EXPECT_EQ(orvel_com_depth(), 0);
}

// The engine lives in the multithreaded apartment: made on one thread, used
// and destroyed on others, no thread's COM count drifts and every call into
// the filters comes from a thread the call initialised.
TEST_F(GraphAssemblyTest, EngineCalledFromManyThreadsBalancesEachThread) {
  std::unique_ptr<DShowVideoCapture> made;
  std::thread([&] {
    made.reset(new DShowVideoCapture());
    EXPECT_EQ(orvel_com_depth(), 0);
  }).join();
  std::thread([&] {
    made->SetFormat(320, 240, 24, 0);
    made->StartCapture();
    EXPECT_GT(made->GetCurrentFrameSize(), 0);
    made->StopCapture();
    EXPECT_EQ(orvel_com_depth(), 0);
  }).join();
  std::thread([&] {
    made.reset();
    EXPECT_EQ(orvel_com_depth(), 0);
  }).join();
  EXPECT_EQ(orvel_com_calls_outside_apartment(), 0);
  EXPECT_EQ(orvel_com_mta_usages(), 0);
}

// What the script's own thread chose stays as it was: a thread in a
// single-threaded apartment (CoInitializeEx answers RPC_E_CHANGED_MODE) uses
// COM all the same and owes nothing; one already in the multithreaded
// apartment gets S_FALSE, which is balanced.
TEST_F(GraphAssemblyTest, TheCallingThreadsOwnApartmentStays) {
  for (COINIT mode : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
    std::thread([mode] {
      ASSERT_EQ(CoInitializeEx(nullptr, mode), S_OK);
      {
        DShowVideoCapture capture;
        EXPECT_EQ(orvel_com_depth(), 1);
        EXPECT_EQ(orvel_graph_is_connected(), 1);
        capture.StartCapture();
        EXPECT_GT(capture.GetCurrentFrameSize(), 0);
        capture.SetFormat(320, 240, 24, 0);
        EXPECT_EQ(orvel_com_depth(), 1);
      }
      EXPECT_EQ(orvel_com_depth(), 1) << "the thread's own initialisation stays";
      APTTYPE type;
      APTTYPEQUALIFIER qualifier;
      ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
      EXPECT_EQ(type, mode == COINIT_MULTITHREADED ? APTTYPE_MTA : APTTYPE_STA);
      CoUninitialize();
      EXPECT_EQ(orvel_com_depth(), 0);
    }).join();
  }
  EXPECT_EQ(orvel_com_calls_outside_apartment(), 0);
}

// While an engine holds the apartment, a call whose thread cannot be
// initialised still works there implicitly; with no engine, none exists.
TEST_F(GraphAssemblyTest, AFailedInitialisationOfALaterCallStillWorks) {
  DShowVideoCapture& capture = Open();
  std::thread([&] {
    ASSERT_EQ(orvel_fault_set("CoInitialize", E_OUTOFMEMORY, 0), 0);
    capture.SetFormat(320, 240, 24, 0);
    capture.StartCapture();
    capture.WaitForNextFrame();
    EXPECT_GT(capture.GetCurrentFrameSize(), 0);
    capture.StopCapture();
    orvel_faults_clear();
    EXPECT_EQ(orvel_com_depth(), 0);
  }).join();
  engine.reset();
  std::thread([] {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
  }).join();
}

TEST_F(GraphAssemblyTest, DestructionStopsARunningGraph) {
  orvel_scenario_set_frame_rate(0, 0);
  Open().StartCapture();
  EXPECT_EQ(orvel_graph_is_running(), 1);
  engine.reset();
  EXPECT_EQ(orvel_graph_filter_count(), -1);  // the graph is gone
}

// Every platform failure of construction: the exact message, and nothing left
// behind (the fixture checks objects, task memory and COM depth).
struct ConstructionFault {
  const char* call;
  int nth;
  HRESULT result;
  const char* message;
};

class ConstructionFaultTest : public EngineTest, public ::testing::WithParamInterface<ConstructionFault> {};

TEST_P(ConstructionFaultTest, ThrowsItsMessageAndLeavesNothing) {
  const ConstructionFault& fault = GetParam();
  ASSERT_EQ(orvel_fault_set(fault.call, fault.result, fault.nth), 0) << fault.call;
  EXPECT_EQ(MessageOf([&] { Open(); }), fault.message);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(orvel_com_depth(), 0);
  orvel_faults_clear();
  // The machine is fine: the next engine opens.
  EXPECT_EQ(Open().IsCapturing(), false);
}

const ConstructionFault kConstructionFaults[] = {
    {"CoInitialize", 1, E_FAIL, "DShowVideoCapture::ctor - Failed to initialize COM"},
    {"CoCreateInstance(CLSID_SystemDeviceEnum)", 1, REGDB_E_CLASSNOTREG,
     "DShowVideoCapture::CreateCaptureDevice - Could not create SystemDeviceEnum"},
    {"ICreateDevEnum::CreateClassEnumerator", 1, E_FAIL,
     "DShowVideoCapture::CreateCaptureDevice - Could not create enumerator for the VideoInputDeviceCategory"},
    {"IEnumMoniker::Next", 1, E_FAIL, "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device"},
    {"IEnumMoniker::Next", 1, S_FALSE, "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device"},
    {"IMoniker::BindToObject", 1, E_FAIL, "DShowVideoCapture::CreateCaptureDevice - Failed to find capture device"},
    {"CoCreateInstance(CLSID_SampleGrabber)", 1, E_OUTOFMEMORY,
     "DShowVideoCapture::CreateFilters - Could not create sample grabber"},
    {"QueryInterface(IID_ISampleGrabber)", 1, E_NOINTERFACE,
     "DShowVideoCapture::CreateFilters - Could not obtain interface to sample grabber"},
    {"ISampleGrabber::SetMediaType", 1, E_FAIL,
     "DShowVideoCapture::CreateFilters - Failed to set desired media type for sample grabber"},
    {"ISampleGrabber::SetBufferSamples", 1, E_FAIL,
     "DShowVideoCapture::CreateFilters - Failed to enable sample buffering on the sample grabber"},
    {"CreateEventA", 1, E_FAIL, "SampleGrabberCallback::ctor - Could not create an event for synchronization"},
    {"ISampleGrabber::SetCallback", 1, E_FAIL, "DShowVideoCapture::CreateFilters - Failed to set callback"},
    {"CoCreateInstance(CLSID_NullRenderer)", 1, E_OUTOFMEMORY,
     "DShowVideoCapture::CreateFilters - Could not create the NullRenderer"},
    {"CoCreateInstance(CLSID_FilterGraph)", 1, E_OUTOFMEMORY, "DShowVideoCapture::ctor - Could not create FilterGraph"},
    {"CoCreateInstance(CLSID_CaptureGraphBuilder2)", 1, E_OUTOFMEMORY,
     "DShowVideoCapture::ctor - Could not create CaptureGraphBuilder2"},
    {"ICaptureGraphBuilder2::SetFiltergraph", 1, E_FAIL,
     "DShowVideoCapture::ctor - Failed to assign the filter graph to the graph builder"},
    {"QueryInterface(IID_IMediaControl)", 1, E_NOINTERFACE,
     "DShowVideoCapture::ctor - Failed to obtain IMediaControl interface"},
    {"IGraphBuilder::EnumFilters", 1, E_FAIL,
     "DShowVideoCapture::DisconnectAllFilters - Failed to enumerate the graph filters"},
    {"IGraphBuilder::AddFilter", 1, E_FAIL,
     "DShowVideoCapture::DisconnectAllFilters - Failed to add the capture filter to the filter graph"},
    {"IGraphBuilder::AddFilter", 2, E_FAIL,
     "DShowVideoCapture::DisconnectAllFilters - Failed to add the sample grabber to the filter graph"},
    {"IGraphBuilder::AddFilter", 3, E_FAIL,
     "DShowVideoCapture::DisconnectAllFilters - Could not add the NullRenderer to the graph"},
    {"ICaptureGraphBuilder2::RenderStream", 1, VFW_E_CANNOT_CONNECT,
     "DShowVideoCapture::ConnectAllFilters - Could not render stream"},
    {"ISampleGrabber::GetConnectedMediaType", 1, VFW_E_NOT_CONNECTED,
     "DShowVideoCapture::CacheVideoFormat - Failed to obtain connected media type"},
};

std::string FaultCaseName(const ::testing::TestParamInfo<ConstructionFault>& info) {
  std::string name;
  for (const char* c = info.param.call; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name + "_" + std::to_string(info.param.nth) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EveryStep, ConstructionFaultTest, ::testing::ValuesIn(kConstructionFaults), FaultCaseName);

TEST_F(GraphAssemblyTest, DeviceWithoutCrossbarConnectsWithoutOne) {
  orvel_scenario_set_crossbar(0, 0);
  DShowVideoCapture& capture = Open();
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  EXPECT_TRUE(capture.EnumerateCrossbarInputs().empty());
  capture.SetNativeFormat(1);
  EXPECT_TRUE(capture.EnumerateCrossbarOutputs().empty());
}

// A failure inside DisconnectAllFilters or ConnectAllFilters during a
// reconfiguration: its message, the graph it leaves, the cached format and
// crossbar it keeps, and the way back.
struct ReconnectFault {
  const char* call;
  int nth;
  const char* message;
  int filtersAfter;  // -1: as before the call
  int connectedAfter;
  bool startsAfter;  // the graph is whole and its format known
};

class ReconnectFaultTest : public EngineTest, public ::testing::WithParamInterface<ReconnectFault> {};

TEST_P(ReconnectFaultTest, LeavesTheGraphAsDescribedAndRecovers) {
  const ReconnectFault& fault = GetParam();
  UseCaps({Format(320, 240, 24), Format(640, 480, 24)});
  orvel_scenario_set_frame_rate(0, 0);
  DShowVideoCapture& capture = Open();
  int filtersBefore = orvel_graph_filter_count();
  ASSERT_EQ(orvel_fault_set(fault.call, E_FAIL, fault.nth), 0);

  EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(1); }), fault.message);
  orvel_faults_clear();
  EXPECT_EQ(orvel_graph_filter_count(), fault.filtersAfter < 0 ? filtersBefore : fault.filtersAfter);
  EXPECT_EQ(orvel_graph_is_connected(), fault.connectedAfter);
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_EQ(capture.GetCurrentFormat(), Format(320, 240, 24));
  EXPECT_FALSE(capture.IsCapturing());
  // A connected graph whose format could not be read would deliver frames the
  // cached format does not describe: only a whole, known graph runs.
  if (fault.startsAfter) {
    capture.StartCapture();
    capture.StopCapture();
  } else {
    EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }),
              "DShowVideoCapture::StartCapture - The graph is not ready to capture: the last reconfiguration failed");
  }

  // The crossbar is found again: its listing connects the graph first when the
  // last connection failed (a failed build had let the old reference go), and
  // leaves it connected.
  EXPECT_EQ(capture.EnumerateCrossbarInputs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  capture.SetNativeFormat(1);
  EXPECT_EQ(capture.EnumerateCrossbarInputs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(capture.GetCurrentFormat(), Format(640, 480, 24));
  capture.StartCapture();
  EXPECT_EQ(capture.GetCurrentFrameSize(), 640 * 480 * 3);
}

const ReconnectFault kReconnectFaults[] = {
    {"IGraphBuilder::EnumFilters", 1,
     "DShowVideoCapture::DisconnectAllFilters - Failed to enumerate the graph filters", -1, 1, true},
    {"IGraphBuilder::AddFilter", 1,
     "DShowVideoCapture::DisconnectAllFilters - Failed to add the capture filter to the filter graph", 0, 0, false},
    {"IGraphBuilder::AddFilter", 2,
     "DShowVideoCapture::DisconnectAllFilters - Failed to add the sample grabber to the filter graph", 1, 0, false},
    {"IGraphBuilder::AddFilter", 3,
     "DShowVideoCapture::DisconnectAllFilters - Could not add the NullRenderer to the graph", 2, 0, false},
    {"ICaptureGraphBuilder2::RenderStream", 1, "DShowVideoCapture::ConnectAllFilters - Could not render stream", 3,
     0, false},
    {"ISampleGrabber::GetConnectedMediaType", 1,
     "DShowVideoCapture::CacheVideoFormat - Failed to obtain connected media type", -1, 1, false},
};

std::string ReconnectCaseName(const ::testing::TestParamInfo<ReconnectFault>& info) {
  std::string name;
  for (const char* c = info.param.call; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name + "_" + std::to_string(info.param.nth);
}

INSTANTIATE_TEST_SUITE_P(DuringSetNativeFormat, ReconnectFaultTest, ::testing::ValuesIn(kReconnectFaults),
                         ReconnectCaseName);

// The old crossbar reference goes before the build, which may bring a new
// instance; a failed build leaves none. The crossbar methods connect again
// first and find the new one: once more on the render failure's message while
// rendering fails, then with the device's pins; a route works the same way.
TEST_F(GraphAssemblyTest, RenderStreamFailureKeepsTheFormatAndCrossbarCallsReconnect) {
  DShowVideoCapture& capture = Open();
  VideoFormat before = capture.GetCurrentFormat();
  orvel_fault_set("ICaptureGraphBuilder2::RenderStream", E_FAIL, 1);
  int64_t lookups = orvel_call_count("FindInterface(IID_IAMCrossbar)");
  EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(3); }),
            "DShowVideoCapture::ConnectAllFilters - Could not render stream");
  EXPECT_EQ(orvel_call_count("FindInterface(IID_IAMCrossbar)"), lookups);
  EXPECT_EQ(capture.GetCurrentFormat(), before);

  orvel_fault_set("ICaptureGraphBuilder2::RenderStream", E_FAIL, 1);
  EXPECT_EQ(MessageOf([&] { capture.EnumerateCrossbarOutputs(); }),
            "DShowVideoCapture::ConnectAllFilters - Could not render stream");
  orvel_faults_clear();
  EXPECT_EQ(capture.EnumerateCrossbarOutputs(), (std::vector<int32_t>{12}));
  EXPECT_EQ(orvel_graph_is_connected(), 1);

  orvel_fault_set("ICaptureGraphBuilder2::RenderStream", E_FAIL, 1);
  EXPECT_NE(MessageOf([&] { capture.SetNativeFormat(3); }), "<no exception>");
  orvel_faults_clear();
  capture.RouteCrossBar(PhysConn_Video_SVideo, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

// Every build brings a new crossbar instance: the engine keeps only the
// current one (no instance piles up), and a route holds across builds.
TEST_F(GraphAssemblyTest, CrossbarOfEachBuildReplacesTheLast) {
  DShowVideoCapture& capture = Open();
  capture.SetNativeFormat(3);
  int64_t live = orvel_live_objects();
  for (int i = 0; i < 5; ++i) capture.SetNativeFormat(3);
  EXPECT_EQ(orvel_live_objects(), live);
  capture.RouteCrossBar(PhysConn_Video_SVideo, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
  capture.SetNativeFormat(0);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
  capture.RouteCrossBar(PhysConn_Video_Tuner, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 0);
}

TEST_F(GraphAssemblyTest, AFailedReconnectionMakesStartCaptureFailInsteadOfHanging) {
  DShowVideoCapture& capture = Open();
  orvel_fault_set("ICaptureGraphBuilder2::RenderStream", E_FAIL, 1);
  EXPECT_NE(MessageOf([&] { capture.SetNativeFormat(1); }), "<no exception>");
  int64_t runs = orvel_call_count("IMediaControl::Run");
  EXPECT_EQ(MessageOf([&] { capture.StartCapture(); }),
            "DShowVideoCapture::StartCapture - The graph is not ready to capture: the last reconfiguration failed");
  EXPECT_EQ(orvel_call_count("IMediaControl::Run"), runs);
  EXPECT_FALSE(capture.IsCapturing());
}

TEST_F(GraphAssemblyTest, DisconnectRemovesEveryFilterRenderingBroughtIn) {
  DShowVideoCapture& capture = Open();
  std::vector<std::string> connected = GraphFilterNames();
  ASSERT_GT(connected.size(), 3u) << "the default card's crossbar joins the graph when it is rendered";
  int64_t removals = orvel_call_count("IGraphBuilder::RemoveFilter");
  orvel_fault_set("ICaptureGraphBuilder2::RenderStream", E_FAIL, 1);  // stop right after the disconnect
  MessageOf([&] { capture.SetNativeFormat(0); });
  EXPECT_EQ(orvel_call_count("IGraphBuilder::RemoveFilter") - removals, static_cast<int64_t>(connected.size()));
  EXPECT_EQ(GraphFilterNames(),
            (std::vector<std::string>{"Capture Filter", "Sample Grabber Filter", "Null Renderer Filter"}));
}

TEST_F(GraphAssemblyTest, RemovalWalkStepsOverAFilterThatWillNotLeave) {
  DShowVideoCapture& capture = Open();
  std::vector<std::string> connected = GraphFilterNames();
  ASSERT_EQ(connected.size(), 4u);
  // The filter rendering brought in, the newest and so the first the walk
  // meets, refuses to leave once.
  orvel_fault_set("IGraphBuilder::RemoveFilter", E_FAIL, 1);
  orvel_fault_set("ICaptureGraphBuilder2::RenderStream", E_FAIL, 1);
  int64_t removals = orvel_call_count("IGraphBuilder::RemoveFilter");
  MessageOf([&] { capture.SetNativeFormat(0); });
  EXPECT_EQ(orvel_call_count("IGraphBuilder::RemoveFilter") - removals, 4);
  EXPECT_EQ(orvel_graph_filter_count(), 4);
  orvel_faults_clear();

  // The next walk removes it.
  capture.SetNativeFormat(0);
  EXPECT_EQ(GraphFilterNames(), connected);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

TEST_F(GraphAssemblyTest, RemovalWalkEndsWhenNoFilterWillLeave) {
  DShowVideoCapture& capture = Open();
  int filters = orvel_graph_filter_count();
  orvel_fault_set("IGraphBuilder::RemoveFilter", E_FAIL, 0);
  int64_t removals = orvel_call_count("IGraphBuilder::RemoveFilter");
  MessageOf([&] { capture.SetNativeFormat(0); });  // must return
  EXPECT_EQ(orvel_call_count("IGraphBuilder::RemoveFilter") - removals, filters);
  orvel_faults_clear();
  capture.SetNativeFormat(0);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

TEST_F(GraphAssemblyTest, WalkEndsOnAFailingNext) {
  DShowVideoCapture& capture = Open();
  int64_t nexts = orvel_call_count("IEnumFilters::Next");
  int64_t removals = orvel_call_count("IGraphBuilder::RemoveFilter");
  orvel_fault_set("IEnumFilters::Next", E_FAIL, 1);
  // Nothing removed, so the capture filter is still there to be added again.
  EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(0); }),
            "DShowVideoCapture::DisconnectAllFilters - Failed to add the capture filter to the filter graph");
  EXPECT_EQ(orvel_call_count("IEnumFilters::Next") - nexts, 1);
  EXPECT_EQ(orvel_call_count("IGraphBuilder::RemoveFilter"), removals);
  orvel_faults_clear();
  capture.SetNativeFormat(0);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

// A walk that never ends would hang the whole run: end the process instead.
class Deadline {
 public:
  explicit Deadline(unsigned seconds) {
    previous_ = std::signal(SIGALRM, [](int) {
      const char text[] = "the removal walk did not end\n";
      ssize_t ignored = write(2, text, sizeof text - 1);
      (void)ignored;
      _exit(1);
    });
    alarm(seconds);
  }
  ~Deadline() {
    alarm(0);
    std::signal(SIGALRM, previous_);
  }

 private:
  void (*previous_)(int);
};

// RemoveFilter succeeds without removing: each filter is still tried once.
class RemovalThatKeepsTest : public EngineTest, public ::testing::WithParamInterface<HRESULT> {};

TEST_P(RemovalThatKeepsTest, WalkTriesEachFilterOnceAndEnds) {
  DShowVideoCapture& capture = Open();
  int filters = orvel_graph_filter_count();
  int64_t removals = orvel_call_count("IGraphBuilder::RemoveFilter");
  orvel_fault_set("IGraphBuilder::RemoveFilter", GetParam(), 0);
  {
    Deadline deadline(10);
    EXPECT_EQ(MessageOf([&] { capture.SetNativeFormat(0); }),
              "DShowVideoCapture::DisconnectAllFilters - Failed to add the capture filter to the filter graph");
  }
  EXPECT_EQ(orvel_call_count("IGraphBuilder::RemoveFilter") - removals, filters);
  EXPECT_EQ(orvel_graph_filter_count(), filters);
  orvel_faults_clear();
  capture.SetNativeFormat(0);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

INSTANTIATE_TEST_SUITE_P(Results, RemovalThatKeepsTest, ::testing::Values(S_FALSE, S_OK),
                         [](const ::testing::TestParamInfo<HRESULT>& info) {
                           return std::string(info.param == S_OK ? "S_OK" : "S_FALSE");
                         });

}  // namespace

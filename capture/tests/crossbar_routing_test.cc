/*
 * Checks how crossbar pins are listed and routed, and what such calls do to the capture graph. A
 * test sets up the card's pins, opens the engine, and compares the growth of two call counters
 * with the expected number of disconnections and reconnections. While a crossbar is present,
 * listing the inputs, listing the outputs and making the route cost one of both apiece, so a
 * complete route costs three, and capturing has to be started again afterwards. Failures are
 * injected by call name and position, which ties those numbers to the order of the engine's calls.
 * After a failure the graph must be connected, keep its format and capture again.
 */
#include <string>
#include <vector>

#include "capture/tests/engine_fixture.h"

namespace {

using Pins = std::vector<int32_t>;

// Graph walks and renderings since construction: one per DisconnectAllFilters
// and one per ConnectAllFilters.
class CrossbarRoutingTest : public EngineTest {
 protected:
  // The base set-up runs first, so the format and rate chosen here have the last word.
  void SetUp() override {
    EngineTest::SetUp();
    UseCaps({Format(320, 240, 24)});
    orvel_scenario_set_frame_rate(0, 0);
  }
  // The counters already hold the calls made by Open, so the tests remember the values here and
  // look at the difference. Call it after Open and just before the step to be measured.
  void StartCounting() {
    disconnects_ = orvel_call_count("IGraphBuilder::EnumFilters");
    connects_ = orvel_call_count("ICaptureGraphBuilder2::RenderStream");
  }
  int64_t Disconnects() const { return orvel_call_count("IGraphBuilder::EnumFilters") - disconnects_; }
  int64_t Connects() const { return orvel_call_count("ICaptureGraphBuilder2::RenderStream") - connects_; }

  // Inputs Tuner, Composite, S-Video; output Video Decoder, as the default card.
  static void Pins3To1(int failingInput = -1) {
    // Clearing first makes the indices certain: pins are numbered in the order they are added,
    // Tuner 0, Composite 1, S-Video 2. The default of -1 matches no index, so no pin fails.
    orvel_scenario_clear_crossbar_pins(0);
    orvel_scenario_add_crossbar_input(0, PhysConn_Video_Tuner, failingInput == 0);
    orvel_scenario_add_crossbar_input(0, PhysConn_Video_Composite, failingInput == 1);
    orvel_scenario_add_crossbar_input(0, PhysConn_Video_SVideo, failingInput == 2);
    orvel_scenario_add_crossbar_output(0, PhysConn_Video_VideoDecoder, 0);
  }

 private:
  int64_t disconnects_ = 0;
  int64_t connects_ = 0;
};

TEST_F(CrossbarRoutingTest, ListsPinsAndRoutesByPinIndex) {
  Pins3To1();
  DShowVideoCapture& capture = Open();
  // Lists hold connector types, not positions: S-Video is listed as 3, yet the route below reports
  // it as input 2.
  EXPECT_EQ(capture.EnumerateCrossbarInputs(), (Pins{1, 2, 3}));
  EXPECT_EQ(capture.EnumerateCrossbarOutputs(), (Pins{12}));
  EXPECT_EQ(orvel_graph_is_connected(), 1);

  StartCounting();
  capture.RouteCrossBar(PhysConn_Video_SVideo, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
  // One walk for listing the inputs, one for the outputs and one for the route itself.
  EXPECT_EQ(Disconnects(), 3);
  EXPECT_EQ(Connects(), 3);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  // Routing connects the graph again but does not run it; frames need a StartCapture from the
  // caller.
  EXPECT_EQ(orvel_graph_is_running(), 0);
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
}

TEST_F(CrossbarRoutingTest, DuplicateTypesRouteTheFirst) {
  orvel_scenario_clear_crossbar_pins(0);
  orvel_scenario_add_crossbar_input(0, PhysConn_Video_Tuner, 0);
  orvel_scenario_add_crossbar_input(0, PhysConn_Video_Composite, 0);
  orvel_scenario_add_crossbar_input(0, PhysConn_Video_SVideo, 0);
  orvel_scenario_add_crossbar_input(0, PhysConn_Video_Composite, 0);
  orvel_scenario_add_crossbar_output(0, PhysConn_Video_VideoDecoder, 0);
  DShowVideoCapture& capture = Open();
  EXPECT_EQ(capture.EnumerateCrossbarInputs(), (Pins{1, 2, 3, 2}));
  // Composite sits at inputs 1 and 3. The listing shows type 2 twice, and the route takes the
  // lower index.
  capture.RouteCrossBar(PhysConn_Video_Composite, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 1);
}

TEST_F(CrossbarRoutingTest, APinWithoutInfoIsLeftOutButRoutingNamesThePin) {
  Pins3To1(/*failingInput=*/1);
  DShowVideoCapture& capture = Open();
  // Composite drops out of the list, so S-Video is its second entry while still being pin 2.
  // Routing by list position would pick input 1 instead.
  EXPECT_EQ(capture.EnumerateCrossbarInputs(), (Pins{1, 3}));
  capture.RouteCrossBar(PhysConn_Video_SVideo, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
}

TEST_F(CrossbarRoutingTest, InjectedPinInfoFailureShiftsTheListOnly) {
  Pins3To1();
  orvel_scenario_add_crossbar_output(0, PhysConn_Audio_AudioDecoder, 0);
  DShowVideoCapture& capture = Open();
  // The first output's info fails: the audio decoder is listed first, and is
  // still routed as output pin 1.
  orvel_fault_set("IAMCrossbar::get_CrossbarPinInfo", E_FAIL, 1);
  EXPECT_EQ(capture.EnumerateCrossbarOutputs(), (Pins{PhysConn_Audio_AudioDecoder}));
  // The count starts when the fault is set. Routing reads the three inputs before the outputs, so
  // the fourth call is the one for the first output.
  orvel_fault_set("IAMCrossbar::get_CrossbarPinInfo", E_FAIL, 4);  // inputs 1-3, then output 0
  capture.RouteCrossBar(PhysConn_Video_Tuner, PhysConn_Audio_AudioDecoder);
  // Output 1 is the audio decoder, and 0 is the Tuner's input index: the failed output kept its
  // place in the numbering.
  EXPECT_EQ(orvel_device_routed_input(0, 1), 0);
}

TEST_F(CrossbarRoutingTest, WithoutACrossbarNothingHappensAndFramesGoOn) {
  orvel_scenario_set_crossbar(0, 0);
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  // Counting starts once frames flow, so the calls made by Open and StartCapture are not mistaken
  // for crossbar work.
  StartCounting();
  int64_t counts = orvel_call_count("IAMCrossbar::get_PinCounts");
  EXPECT_TRUE(capture.EnumerateCrossbarInputs().empty());
  EXPECT_TRUE(capture.EnumerateCrossbarOutputs().empty());
  capture.RouteCrossBar(PhysConn_Video_Composite, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(Disconnects(), 0);
  EXPECT_EQ(Connects(), 0);
  // Without a crossbar the engine must return before asking for pin counts, and so before touching
  // the running graph.
  EXPECT_EQ(orvel_call_count("IAMCrossbar::get_PinCounts"), counts);
  EXPECT_TRUE(capture.IsCapturing());
  capture.WaitForNextFrame();
  EXPECT_EQ(orvel_graph_is_running(), 1);
}

TEST_F(CrossbarRoutingTest, ListingWhileCapturingStopsTheFrames) {
  DShowVideoCapture& capture = Open();
  capture.StartCapture();
  // Even a plain listing takes the graph apart, and capturing is not resumed afterwards. A caller
  // must start again before waiting for a frame.
  capture.EnumerateCrossbarInputs();
  EXPECT_FALSE(capture.IsCapturing());
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_EQ(MessageOf([&] { capture.WaitForNextFrame(); }),
            "DShowVideoCapture::WaitForNextFrame - You did not call StartCapture");
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
}

// Each way RouteCrossBar fails: message, walks and renderings made, the graph
// connected again (a refusal leaves a working graph: it captures at once), and
// that routing then works.
struct RouteFailure {
  const char* name;
  int32_t input, output;
  const char* fault;  // null: none
  // Which call to the named function fails, counted from when the fault is set; 0 goes with a null
  // fault and is not read.
  int nth;
  const char* message;
  // How many walks and renderings happen up to the throw, including the one that connects the
  // graph again.
  int64_t disconnects, connects;
  int connectedAfter;
  bool crossbarLost;  // the next crossbar operation has nothing to work on
};

class RouteFailureTest : public CrossbarRoutingTest, public ::testing::WithParamInterface<RouteFailure> {};

TEST_P(RouteFailureTest, ThrowsAfterItsWalks) {
  const RouteFailure& r = GetParam();
  Pins3To1();
  DShowVideoCapture& capture = Open();
  VideoFormat format = capture.GetCurrentFormat();
  int routed = orvel_device_routed_input(0, 0);
  if (r.fault) {
    // Set after Open, so the calls made while opening do not use up the count. A result other than
    // 0 stops the test, as the route might otherwise go through without a fault.
    ASSERT_EQ(orvel_fault_set(r.fault, E_FAIL, r.nth), 0);
  }
  StartCounting();
  EXPECT_EQ(MessageOf([&] { capture.RouteCrossBar(r.input, r.output); }), r.message);
  // Cleared before the recovery checks, which reconnect the graph themselves and must not meet a
  // fault that is still pending.
  orvel_faults_clear();
  EXPECT_EQ(Disconnects(), r.disconnects);
  EXPECT_EQ(Connects(), r.connects);
  EXPECT_EQ(orvel_graph_is_connected(), r.connectedAfter);
  // A failed route must leave the earlier input selected, as well as the format.
  EXPECT_EQ(orvel_device_routed_input(0, 0), routed);
  EXPECT_EQ(capture.GetCurrentFormat(), format);

  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
  capture.WaitForNextFrame();
  capture.StopCapture();
  // Without its crossbar the engine still captures, but a route request would return without doing
  // anything. SetNativeFormat reconnects the graph, and the route below can then take effect.
  if (r.crossbarLost) {
    EXPECT_TRUE(capture.EnumerateCrossbarInputs().empty());
    capture.SetNativeFormat(0);  // a reconnection finds it again
  }
  capture.RouteCrossBar(PhysConn_Video_SVideo, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(orvel_device_routed_input(0, 0), 2);
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
}

// The counts follow how far a route gets: 1 when it ends with the inputs, 2 with the outputs, 3 at
// the route itself. CrossbarGoneBeforeOutputs stays at 1, because listing the outputs without a
// crossbar makes no walk.
const RouteFailure kRouteFailures[] = {
    {"NoSuchInput", PhysConn_Video_RGB, PhysConn_Video_VideoDecoder, nullptr, 0,
     "DShowVideoCapture::RouteCrossBar - could not find desired input", 1, 1, 1, false},
    {"NoSuchOutput", PhysConn_Video_Tuner, PhysConn_Video_VideoEncoder, nullptr, 0,
     "DShowVideoCapture::RouteCrossBar - could not find desired output", 2, 2, 1, false},
    {"RouteRefused", PhysConn_Video_Tuner, PhysConn_Video_VideoDecoder, "IAMCrossbar::Route", 1,
     "DShowVideoCapture::RouteCrossBar - failed to route desired input to desired output", 3, 3, 1, false},
    {"InputCountsFail", PhysConn_Video_Tuner, PhysConn_Video_VideoDecoder, "IAMCrossbar::get_PinCounts", 1,
     "DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts", 1, 1, 1, false},
    {"OutputCountsFail", PhysConn_Video_Tuner, PhysConn_Video_VideoDecoder, "IAMCrossbar::get_PinCounts", 2,
     "DShowVideoCapture::EnumerateCrossbarOutputs - Failed to get the crossbar pin counts", 2, 2, 1, false},
    // The inputs' reconnection finds no crossbar: no outputs to choose from.
    {"CrossbarGoneBeforeOutputs", PhysConn_Video_Tuner, PhysConn_Video_VideoDecoder,
     "FindInterface(IID_IAMCrossbar)", 1, "DShowVideoCapture::RouteCrossBar - could not find desired output", 1, 1,
     1, true},
    // The outputs' reconnection finds none: nothing left to route on.
    {"CrossbarGoneBeforeRoute", PhysConn_Video_Tuner, PhysConn_Video_VideoDecoder,
     "FindInterface(IID_IAMCrossbar)", 2, "DShowVideoCapture::RouteCrossBar - the crossbar is no longer in the graph",
     2, 2, 1, true},
};

INSTANTIATE_TEST_SUITE_P(EachWay, RouteFailureTest, ::testing::ValuesIn(kRouteFailures),
                         [](const ::testing::TestParamInfo<RouteFailure>& info) { return std::string(info.param.name); });

TEST_F(CrossbarRoutingTest, RouteRefusedByTheCrossbarLeavesTheGraphConnected) {
  Pins3To1();
  // Output 0 refuses input 2, S-Video. Here the card itself says no, where RouteRefused injects an
  // error into the call.
  orvel_scenario_set_route_allowed(0, 0, 2, 0);
  DShowVideoCapture& capture = Open();
  // Compared after the refusal: the reconnection must neither leave a filter behind nor add a
  // second one.
  const int filters = orvel_graph_filter_count();
  EXPECT_EQ(MessageOf([&] { capture.RouteCrossBar(PhysConn_Video_SVideo, PhysConn_Video_VideoDecoder); }),
            "DShowVideoCapture::RouteCrossBar - failed to route desired input to desired output");
  EXPECT_EQ(orvel_graph_filter_count(), filters);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  EXPECT_EQ(capture.EnumerateCrossbarOutputs(), (Pins{12}));
  capture.StartCapture();
  EXPECT_TRUE(capture.IsCapturing());
}

// A listing whose pin counts fail raises its message, connects the graph
// again and captures as before, while capturing or not.
TEST_F(CrossbarRoutingTest, AFailedListingLeavesTheGraphConnected) {
  struct Case {
    bool inputs;
    bool capturing;
    const char* message;
  };
  const Case cases[] = {
      {true, false, "DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts"},
      {false, false, "DShowVideoCapture::EnumerateCrossbarOutputs - Failed to get the crossbar pin counts"},
      {true, true, "DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DShowVideoCapture& capture = Open();
    const VideoFormat format = capture.GetCurrentFormat();
    if (c.capturing) capture.StartCapture();
    // Set after StartCapture, so the first pin count from here on is the one made by the listing.
    ASSERT_EQ(orvel_fault_set("IAMCrossbar::get_PinCounts", E_FAIL, 1), 0);
    EXPECT_EQ(MessageOf([&] {
                if (c.inputs)
                  capture.EnumerateCrossbarInputs();
                else
                  capture.EnumerateCrossbarOutputs();
              }),
              c.message);
    orvel_faults_clear();
    EXPECT_EQ(orvel_graph_is_connected(), 1);
    // Holds for the capturing case too: the failed listing has stopped the frames and does not
    // restart them.
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_EQ(capture.GetCurrentFormat(), format);
    capture.StartCapture();
    capture.WaitForNextFrame();
    EXPECT_TRUE(capture.IsCapturing());
    capture.StopCapture();
    // The next case opens an engine of its own, with nothing left over from this failure.
    engine.reset();
  }
}

TEST_F(CrossbarRoutingTest, ACrossbarLostInAReconnectionComesBackWithTheNext) {
  DShowVideoCapture& capture = Open();
  // Set after Open, so construction finds the crossbar and the lookup during the next reconnection
  // fails.
  orvel_fault_set("FindInterface(IID_IAMCrossbar)", E_FAIL, 1);
  // Losing the crossbar is not an error for a format change: the call succeeds and only the
  // crossbar lists come back empty.
  capture.SetNativeFormat(0);
  EXPECT_TRUE(capture.EnumerateCrossbarInputs().empty());
  orvel_faults_clear();
  capture.SetNativeFormat(0);
  EXPECT_EQ(capture.EnumerateCrossbarInputs(), (Pins{1, 2, 3}));
}

}  // namespace

/*
 * Drives the capture graph builder through its COM interface, against the graph manager and fake
 * filters whose pins expose their peers. The fixture creates the graph and hands it to the
 * builder, and AddFilters then makes the capture filter and adds the three filters, which has to
 * happen before the shared Render and FindCrossbar helpers have anything to work on. Results are
 * read from two sides: from the pins themselves and from the orvel_graph functions, which report
 * on the graph as a whole. Fault points set by name force single calls to fail, so the tests can
 * also check what state a failure leaves.
 */
#include <string>
#include <vector>

#include "platform/emulation/graph/tests/fake_filters.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

using fakes::FakeCaptureFilter;
using fakes::FakeFilter;

// The engine's graph of fake filters: capture filter, grabber, renderer, added
// under the engine's names and not yet connected.
class CaptureGraphBuilderTest : public StandinTest {
 protected:
  // Uses EXPECT because the ASSERT macros return from the enclosing function with a value-less
  // expression that a constructor does not accept.
  CaptureGraphBuilderTest() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, graph_.ReceiveVoid()), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, 7, IID_ICaptureGraphBuilder2,
                               builder_.ReceiveVoid()),
              S_OK);
    // The builder has no graph of its own: until this call GetFiltergraph answers E_UNEXPECTED, as
    // OneFilterGraphPerBuilder shows.
    EXPECT_EQ(builder_->SetFiltergraph(graph_.Get()), S_OK);
  }

  // The capture filter is made here and not with the other members because each test chooses
  // whether it owns a crossbar. An ASSERT that fails in here ends this helper, not the calling
  // test.
  void AddFilters(bool withCrossbar) {
    capture_ = standin::MakeCom<FakeCaptureFilter>(withCrossbar);
    ASSERT_EQ(graph_->AddFilter(capture_.Get(), L"Capture Filter"), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabber_.Get(), L"Sample Grabber Filter"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_.Get(), L"Null Renderer Filter"), S_OK);
  }

  HRESULT Render() {
    // FakeCaptureFilter reaches IUnknown through several bases, so the conversion RenderStream
    // needs would be ambiguous; going through IBaseFilter picks one.
    IBaseFilter* source = capture_.Get();
    return builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, grabber_.Get(), renderer_.Get());
  }

  // Searches from the capture filter against the flow of data, so it finds a crossbar once one is
  // connected to the analog input.
  HRESULT FindCrossbar(ComPtr<IAMCrossbar>& crossbar) {
    return builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, capture_.Get(), IID_IAMCrossbar,
                                   crossbar.ReceiveVoid());
  }

  // Lists names by index, which follows the order of adding; the graph's own enumerator goes
  // newest first.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < orvel_graph_filter_count(); ++i) names.push_back(orvel_graph_filter_name(i));
    return names;
  }

  // Empties the graph the way the engine does and puts its three filters back.
  void TakeApart() {
    // The fixture's pointers keep the three filters alive while the graph lets them go. A crossbar
    // that rendering brought in is removed too and is not put back here.
    RemoveEveryFilter(graph_.Get());
    ASSERT_EQ(graph_->AddFilter(capture_.Get(), L"Capture Filter"), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabber_.Get(), L"Sample Grabber Filter"), S_OK);
    ASSERT_EQ(graph_->AddFilter(renderer_.Get(), L"Null Renderer Filter"), S_OK);
  }

  // Declared first and so destroyed last, after the builder and the fixture's own references to
  // the filters.
  ComPtr<IGraphBuilder> graph_;
  ComPtr<ICaptureGraphBuilder2> builder_;
  ComPtr<FakeCaptureFilter> capture_;
  ComPtr<FakeFilter> grabber_ = fakes::MakeGrabber();
  ComPtr<FakeFilter> renderer_ = fakes::MakeRenderer();
};

TEST_F(CaptureGraphBuilderTest, RendersWithoutACrossbar) {
  AddFilters(false);
  ASSERT_EQ(Render(), S_OK);
  // Pin 0 of the capture filter is its output; the grabber has its input at 0 and its output at 1,
  // and the renderer has an input at 0 alone.
  EXPECT_EQ(capture_->Pin(0).Peer(), &grabber_->Pin(0));
  EXPECT_EQ(grabber_->Pin(1).Peer(), &renderer_->Pin(0));
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  EXPECT_EQ(orvel_graph_filter_count(), 3);
  ComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(FindCrossbar(crossbar), E_FAIL);
  EXPECT_FALSE(crossbar);
}

TEST_F(CaptureGraphBuilderTest, BringsTheCrossbarInUpstream) {
  AddFilters(true);
  ASSERT_EQ(Render(), S_OK);
  // The crossbar comes last because the builder adds it during Render, under a name the test did
  // not supply.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Capture Filter", "Sample Grabber Filter", "Null Renderer Filter",
                                               "Crossbar"}));
  // Output pin 1 of the crossbar feeds pin 1 of the capture filter, its analog input.
  EXPECT_EQ(capture_->Crossbar()->Pin(1).Peer(), &capture_->Pin(1));
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  ComPtr<IAMCrossbar> crossbar;
  ASSERT_EQ(FindCrossbar(crossbar), S_OK);
  EXPECT_EQ(crossbar.Get(), static_cast<IAMCrossbar*>(capture_->Crossbar()));

  // Rendering again after the engine's take-apart brings it back in, once.
  TakeApart();
  // The capture filter still owns its crossbar, but the graph holds just the three filters again,
  // so the upstream search finds nothing.
  EXPECT_EQ(FindCrossbar(crossbar), E_FAIL);
  ASSERT_EQ(Render(), S_OK);
  // Three filters plus one crossbar; bringing it in twice would give 5.
  EXPECT_EQ(orvel_graph_filter_count(), 4);
  ASSERT_EQ(FindCrossbar(crossbar), S_OK);
}

TEST_F(CaptureGraphBuilderTest, LeavesAConnectedCrossbarAlone) {
  AddFilters(true);
  ASSERT_EQ(Render(), S_OK);
  // Only the capture stream taken apart: the crossbar stays in and connected.
  graph_->Disconnect(&capture_->Pin(0));
  // Each call clears one end, so undoing the two links takes four calls.
  graph_->Disconnect(&grabber_->Pin(0));
  graph_->Disconnect(&grabber_->Pin(1));
  graph_->Disconnect(&renderer_->Pin(0));
  // The crossbar's link is still in place, so Render has to accept it as it is: connecting those
  // pins again would give VFW_E_ALREADY_CONNECTED.
  ASSERT_EQ(Render(), S_OK);
  EXPECT_EQ(orvel_graph_filter_count(), 4);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
}

TEST_F(CaptureGraphBuilderTest, FailedConnectionKeepsWhatWasConnected) {
  AddFilters(true);
  // The refusal sits at the last link, so the crossbar link and the one from capture to grabber
  // are already made when Render fails.
  renderer_->Pin(0).refuse = true;
  EXPECT_EQ(Render(), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_EQ(capture_->Pin(1).Peer(), &capture_->Crossbar()->Pin(1));
  EXPECT_EQ(capture_->Pin(0).Peer(), &grabber_->Pin(0));
  EXPECT_EQ(grabber_->Pin(1).Peer(), nullptr);
  EXPECT_EQ(orvel_graph_is_connected(), 0);
}

TEST_F(CaptureGraphBuilderTest, RenderNeedsTheFiltersInTheGraph) {
  // Skips AddFilters on purpose: the capture filter joins the graph while the grabber and renderer
  // stay outside.
  capture_ = standin::MakeCom<FakeCaptureFilter>(false);
  ASSERT_EQ(graph_->AddFilter(capture_.Get(), L"Capture Filter"), S_OK);
  EXPECT_EQ(Render(), VFW_E_NOT_IN_GRAPH);
  // A grabber does not offer the capture device interface. The test asks for some failure code,
  // not a particular one.
  ComPtr<FakeFilter> notACaptureDevice = fakes::MakeGrabber();
  EXPECT_TRUE(FAILED(builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, notACaptureDevice.Get(),
                                            grabber_.Get(), renderer_.Get())));
}

TEST_F(CaptureGraphBuilderTest, FindsStreamConfigOnTheCapturePinConnectedOrNot) {
  AddFilters(false);
  // Pass 0 asks with the capture pin unconnected and then renders; pass 1 repeats the question
  // with the pin connected.
  for (int connected = 0; connected < 2; ++connected) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture_.Get(), IID_IAMStreamConfig,
                                      config.ReceiveVoid()),
              S_OK)
        << connected;
    // The pin hands out a pointer to the filter's own IAMStreamConfig base, so the cast makes both
    // sides the same type and address.
    EXPECT_EQ(config.Get(), static_cast<IAMStreamConfig*>(capture_.Get()));
    if (!connected) {
      ASSERT_EQ(Render(), S_OK);
    }
  }
  // Without a category: the filter, then its pins.
  ComPtr<IAMStreamConfig> config;
  EXPECT_EQ(builder_->FindInterface(nullptr, nullptr, capture_.Get(), IID_IAMStreamConfig, config.ReceiveVoid()),
            S_OK);
  ComPtr<IAMCrossbar> crossbar;
  // The capture pin category does not lead upstream, so the result is E_NOINTERFACE and not the
  // E_FAIL of a failed upstream search.
  EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture_.Get(), IID_IAMCrossbar,
                                    crossbar.ReceiveVoid()),
            E_NOINTERFACE);
}

TEST_F(CaptureGraphBuilderTest, FaultPoints) {
  AddFilters(true);
  // The last argument limits the fault to one call: the first Render fails and the second goes
  // through.
  ASSERT_EQ(orvel_fault_set("ICaptureGraphBuilder2::RenderStream", static_cast<int32_t>(E_FAIL), 1), 0);
  EXPECT_EQ(Render(), E_FAIL);
  EXPECT_EQ(orvel_graph_filter_count(), 3);  // checked before anything happens
  EXPECT_EQ(capture_->Pin(0).Peer(), nullptr);
  ASSERT_EQ(Render(), S_OK);

  // This fault point names the interface asked for, so it hits the crossbar search and leaves
  // other FindInterface calls alone.
  ASSERT_EQ(orvel_fault_set("FindInterface(IID_IAMCrossbar)", static_cast<int32_t>(E_NOINTERFACE), 1), 0);
  ComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(FindCrossbar(crossbar), E_NOINTERFACE);
  EXPECT_FALSE(crossbar);
  EXPECT_EQ(FindCrossbar(crossbar), S_OK);

  ASSERT_EQ(orvel_fault_set("FindInterface(IID_IAMStreamConfig)", static_cast<int32_t>(E_FAIL), 1), 0);
  ComPtr<IAMStreamConfig> config;
  EXPECT_EQ(builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture_.Get(), IID_IAMStreamConfig,
                                    config.ReceiveVoid()),
            E_FAIL);
  EXPECT_FALSE(config);
}

TEST_F(CaptureGraphBuilderTest, OneFilterGraphPerBuilder) {
  ComPtr<IGraphBuilder> got;
  ASSERT_EQ(builder_->GetFiltergraph(got.Receive()), S_OK);
  EXPECT_EQ(got.Get(), graph_.Get());

  ComPtr<ICaptureGraphBuilder2> fresh;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, 7, IID_ICaptureGraphBuilder2,
                             fresh.ReceiveVoid()),
            S_OK);
  // The pointer still held the first graph from the call above, so the check that follows proves
  // that failure leaves it null.
  EXPECT_EQ(fresh->GetFiltergraph(got.Receive()), E_UNEXPECTED);
  EXPECT_FALSE(got);
  ASSERT_EQ(orvel_fault_set("ICaptureGraphBuilder2::SetFiltergraph", static_cast<int32_t>(E_FAIL), 1), 0);
  EXPECT_EQ(fresh->SetFiltergraph(graph_.Get()), E_FAIL);
  // The failed attempt must not count as having set a graph, or this one could not succeed.
  EXPECT_EQ(fresh->SetFiltergraph(graph_.Get()), S_OK);
}

}  // namespace

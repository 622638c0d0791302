/*
 * Tests the graph manager alone: adding and removing filters, enumerating, connecting, changing
 * state, the event queue and teardown. The fixture holds the graph through two interfaces, and
 * both must be released before the graph goes. Tests call the graph through COM and then compare
 * what the fake filters recorded with what the orvel_graph functions report. Several tests destroy
 * the graph while filters run, hold each other or sit in an unread event, and use the count of
 * live objects or the filters' own state to see that it let go.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/emulation/graph/graph_walk.h"
#include "platform/emulation/graph/tests/fake_filters.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

using fakes::FakeFilter;
using fakes::MakeGrabber;
using fakes::MakeRenderer;

// Gives each test an empty graph, with the log declared ahead of the graph so that it is destroyed
// after it.
class FilterGraphTest : public StandinTest {
 protected:
  FilterGraphTest() {
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, graph_.ReceiveVoid()), S_OK);
    // This is a second reference to the same graph object, not a separate one, which is why tests
    // that destroy the graph reset both pointers.
    EXPECT_EQ(graph_.Query(IID_IMediaControl, control_), S_OK);
  }

  // A pass-through shape, input at pin 0 and output at pin 1, so the same filter can serve as
  // source, middle or sink. Without a log it records its state alone.
  ComPtr<FakeFilter> Filter(std::vector<std::string>* log = nullptr) {
    return standin::MakeCom<FakeFilter>(
        GUID_NULL, std::vector<FakeFilter::PinDescription>{{PINDIR_INPUT, L"In"}, {PINDIR_OUTPUT, L"Out"}}, log);
  }

  // Reads through the global query functions, which answer for the newest live graph and index
  // filters in the order they were added.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < orvel_graph_filter_count(); ++i) names.push_back(orvel_graph_filter_name(i));
    return names;
  }

  std::vector<std::string> log_;  // outlives the graph, which logs as it dies
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
};

TEST_F(FilterGraphTest, AddFilterJoinsUnderItsName) {
  ComPtr<FakeFilter> a = Filter(), b = Filter(), c = Filter();
  EXPECT_EQ(graph_->AddFilter(a.Get(), L"Capture Filter"), S_OK);
  // A null name is allowed; the graph makes one up, which the checks below require to be non-empty
  // and the same on both sides.
  EXPECT_EQ(graph_->AddFilter(b.Get(), nullptr), S_OK);
  // A success code: the filter does join, under a changed name, and so three names are expected
  // below.
  EXPECT_EQ(graph_->AddFilter(c.Get(), L"Capture Filter"), VFW_S_DUPLICATE_NAME);
  // Unlike a repeated name, a repeated filter is an error, and it must leave the first name in
  // place.
  EXPECT_TRUE(FAILED(graph_->AddFilter(a.Get(), L"Again")));
  EXPECT_TRUE(FAILED(graph_->AddFilter(nullptr, L"Nothing")));

  EXPECT_EQ(a->JoinedName(), L"Capture Filter");
  // Compares by COM identity, since the graph may hand its filters a different interface pointer
  // than the one held here.
  EXPECT_TRUE(standin::SameObject(a->Graph(), graph_.Get()));
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Capture Filter");
  EXPECT_FALSE(names[1].empty());
  EXPECT_NE(names[2], "Capture Filter");
  EXPECT_EQ(std::wstring(names[1].begin(), names[1].end()), b->JoinedName());

  ComPtr<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(L"Capture Filter", found.Receive()), S_OK);
  EXPECT_EQ(found.Get(), a.Get());
  // The pointer still held the filter from the search before, so the check after this shows that a
  // failed search clears it.
  EXPECT_EQ(graph_->FindFilterByName(L"Missing", found.Receive()), VFW_E_NOT_FOUND);
  EXPECT_FALSE(found);
}

// An enumerator is tied to the graph's contents at the time it was made or last reset. After a
// change, Next and Skip both refuse until Reset brings it up to date.
TEST_F(FilterGraphTest, EnumeratorGoesOutOfSyncUntilReset) {
  ComPtr<FakeFilter> a = Filter(), b = Filter(), c = Filter();
  graph_->AddFilter(a.Get(), L"A");
  graph_->AddFilter(b.Get(), L"B");
  ComPtr<IEnumFilters> e;
  ASSERT_EQ(graph_->EnumFilters(e.Receive()), S_OK);
  ComPtr<IBaseFilter> f;
  ASSERT_EQ(e->Next(1, f.Receive(), nullptr), S_OK);
  EXPECT_EQ(f.Get(), b.Get()) << "newest first";

  // This third filter is what makes the enumerator stale, although one filter of its old walk was
  // still to come.
  graph_->AddFilter(c.Get(), L"C");
  EXPECT_EQ(e->Next(1, f.Receive(), nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_FALSE(f);
  EXPECT_EQ(e->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(e->Reset(), S_OK);

  IBaseFilter* got[4] = {};
  ULONG fetched = 0;
  // Asking for four when three exist fills three slots and returns S_FALSE, so the count tells how
  // many to use and release.
  EXPECT_EQ(e->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_EQ(got[0], c.Get());
  EXPECT_EQ(got[1], b.Get());
  EXPECT_EQ(got[2], a.Get());
  // The array holds raw pointers, so the references Next added have to be given back by hand.
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  // At the end of the walk the result is again S_FALSE, now with a count of 0 and not an
  // out-of-sync error.
  EXPECT_EQ(e->Next(1, f.Receive(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// The engine's removal walk: Next, RemoveFilter, Reset, until Next stops giving S_OK.
TEST_F(FilterGraphTest, RemovalWalkEmptiesTheGraph) {
  ComPtr<FakeFilter> a = Filter(), b = Filter();
  graph_->AddFilter(a.Get(), L"A");
  graph_->AddFilter(b.Get(), L"B");
  // Connects the two so that removal has a link to undo.
  ASSERT_EQ(graph_->ConnectDirect(&a->Pin(1), &b->Pin(0), nullptr), S_OK);
  ComPtr<IEnumFilters> e;
  ASSERT_EQ(graph_->EnumFilters(e.Receive()), S_OK);
  ComPtr<IBaseFilter> f;
  int removed = 0;
  // The limit of 10 stops the loop if removal or the enumerator misbehaves. Normally it goes b,
  // then a, then finds nothing, leaving a count of 2.
  while (e->Next(1, f.Receive(), nullptr) == S_OK && removed < 10) {
    EXPECT_EQ(graph_->RemoveFilter(f.Get()), S_OK);
    ++removed;
    // Removal changes the graph, so without this the next Next would report out of sync and the
    // loop would end after one filter.
    e->Reset();
  }
  EXPECT_EQ(removed, 2);
  EXPECT_EQ(orvel_graph_filter_count(), 0);
  EXPECT_EQ(a->Pin(1).Peer(), nullptr);  // both ends disconnected
  EXPECT_EQ(b->Pin(0).Peer(), nullptr);
  // Leaving the graph clears the filter's pointer to it, which the filter holds without a
  // reference.
  EXPECT_EQ(a->Graph(), nullptr);
  EXPECT_EQ(graph_->RemoveFilter(a.Get()), VFW_E_NOT_FOUND);
}

TEST_F(FilterGraphTest, FailedRemoveLeavesTheFilter) {
  ComPtr<FakeFilter> a = Filter();
  graph_->AddFilter(a.Get(), L"A");
  // The fault fires before removal does anything, so the filter stays joined and counted; the
  // later call succeeds because the fault covers one call.
  ASSERT_EQ(orvel_fault_set("IGraphBuilder::RemoveFilter", static_cast<int32_t>(E_FAIL), 1), 0);
  EXPECT_EQ(graph_->RemoveFilter(a.Get()), E_FAIL);
  EXPECT_EQ(orvel_graph_filter_count(), 1);
  EXPECT_NE(a->Graph(), nullptr);
  // Nothing changed, so an enumerator made before is still in step.
  ComPtr<IEnumFilters> e;
  ASSERT_EQ(graph_->EnumFilters(e.Receive()), S_OK);
  EXPECT_EQ(graph_->RemoveFilter(a.Get()), S_OK);
  EXPECT_EQ(orvel_graph_filter_count(), 0);
}

// Running neighbours could neither let go of a filter nor stop feeding it.
TEST_F(FilterGraphTest, RemoveFilterOnlyWhileStopped) {
  ComPtr<FakeFilter> a = Filter();
  graph_->AddFilter(a.Get(), L"A");
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
  // S_FALSE is a success here: the graph is running, with the transition reported as still
  // pending.
  ASSERT_EQ(control->Run(), S_FALSE);
  // The refusal leaves the filter in the graph, and the same call goes through after Stop.
  EXPECT_EQ(graph_->RemoveFilter(a.Get()), VFW_E_NOT_STOPPED);
  EXPECT_EQ(orvel_graph_filter_count(), 1);
  ASSERT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(graph_->RemoveFilter(a.Get()), S_OK);
}

TEST_F(FilterGraphTest, GraphFaultPoints) {
  ComPtr<FakeFilter> a = Filter();
  ASSERT_EQ(orvel_fault_set("IGraphBuilder::AddFilter", static_cast<int32_t>(E_OUTOFMEMORY), 1), 0);
  // The failed call must not leave the filter half joined, or adding it again below would be
  // refused as a duplicate.
  EXPECT_EQ(graph_->AddFilter(a.Get(), L"A"), E_OUTOFMEMORY);
  EXPECT_EQ(orvel_graph_filter_count(), 0);
  EXPECT_EQ(a->Graph(), nullptr);
  ASSERT_EQ(graph_->AddFilter(a.Get(), L"A"), S_OK);

  ComPtr<IEnumFilters> e;
  ASSERT_EQ(orvel_fault_set("IGraphBuilder::EnumFilters", static_cast<int32_t>(E_FAIL), 1), 0);
  EXPECT_EQ(graph_->EnumFilters(e.Receive()), E_FAIL);
  // A failed EnumFilters leaves the output null.
  EXPECT_FALSE(e);
  ASSERT_EQ(graph_->EnumFilters(e.Receive()), S_OK);
  ASSERT_EQ(orvel_fault_set("IEnumFilters::Next", static_cast<int32_t>(E_FAIL), 1), 0);
  ComPtr<IBaseFilter> f;
  // The failed call does not move the position: the graph has one filter, and the next call still
  // delivers it.
  EXPECT_EQ(e->Next(1, f.Receive(), nullptr), E_FAIL);
  EXPECT_EQ(e->Next(1, f.Receive(), nullptr), S_OK);

  // The fault is named after the interface, so the graph's other interfaces stay available.
  ASSERT_EQ(orvel_fault_set("QueryInterface(IID_IMediaControl)", static_cast<int32_t>(E_NOINTERFACE), 1), 0);
  ComPtr<IMediaControl> control;
  EXPECT_EQ(graph_.Query(IID_IMediaControl, control), E_NOINTERFACE);
  EXPECT_FALSE(control);
}

// Covers the checks made before pins are asked to connect: membership of both filters first with
// the receiver outside, then with the source outside, and then the direction of the pins.
TEST_F(FilterGraphTest, ConnectDirectNeedsBothFiltersInTheGraph) {
  ComPtr<FakeFilter> a = Filter(), outsider = Filter();
  graph_->AddFilter(a.Get(), L"A");
  EXPECT_EQ(graph_->ConnectDirect(&a->Pin(1), &outsider->Pin(0), nullptr), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(graph_->Connect(&outsider->Pin(1), &a->Pin(0)), VFW_E_NOT_IN_GRAPH);
  EXPECT_EQ(a->Pin(0).Peer(), nullptr);
  ComPtr<FakeFilter> b = Filter();
  graph_->AddFilter(b.Get(), L"B");
  // The pins are given the wrong way round: pin 0 is an input and pin 1 an output.
  EXPECT_EQ(graph_->ConnectDirect(&a->Pin(0), &b->Pin(1), nullptr), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(graph_->Connect(&a->Pin(1), &b->Pin(0)), S_OK);
  EXPECT_EQ(graph_->Disconnect(&b->Pin(0)), S_OK);  // one end only, as in DirectShow
  EXPECT_EQ(b->Pin(0).Peer(), nullptr);
  EXPECT_NE(a->Pin(1).Peer(), nullptr);
  // The other end still holds b's filter through its peer, so it has to be cleared as well for the
  // pair to be freed.
  graph_->Disconnect(&a->Pin(1));
}

// Checks the order of calls across filters through one shared log. Sinks go first, so that a
// filter downstream is ready before its source starts to deliver.
TEST_F(FilterGraphTest, RunAndStopDriveEveryFilterDownstreamFirst) {
  ComPtr<FakeFilter> source = Filter(&log_), sink = Filter(&log_);
  graph_->AddFilter(source.Get(), L"source");
  graph_->AddFilter(sink.Get(), L"sink");
  ASSERT_EQ(graph_->ConnectDirect(&source->Pin(1), &sink->Pin(0), nullptr), S_OK);
  // Drops whatever has been logged so far, so the exact comparison below sees the calls made by
  // Run and nothing else.
  log_.clear();

  ASSERT_EQ(control_->Run(), S_FALSE);
  // Run goes through the graph twice, pausing the whole chain before it runs the first filter.
  EXPECT_EQ(log_, (std::vector<std::string>{"sink:Pause", "source:Pause", "sink:Run", "source:Run"}));
  EXPECT_EQ(source->State(), State_Running);
  // Starts at a value that is not a state, so a call that forgets to write it is noticed.
  OAFilterState state = -1;
  EXPECT_EQ(control_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  EXPECT_EQ(orvel_graph_is_running(), 1);
  EXPECT_EQ(control_->Run(), S_OK) << "already running: nothing pending";
  // These pins are already connected, so this code also shows that the running state is checked
  // before the pins are.
  EXPECT_EQ(graph_->ConnectDirect(&source->Pin(1), &sink->Pin(0), nullptr), VFW_E_NOT_STOPPED);

  log_.clear();
  ASSERT_EQ(control_->Stop(), S_OK);
  // Stop takes one pass and goes straight from running to stopped, with no Pause in between.
  EXPECT_EQ(log_, (std::vector<std::string>{"sink:Stop", "source:Stop"}));
  EXPECT_EQ(orvel_graph_is_running(), 0);
  EXPECT_EQ(sink->State(), State_Stopped);
}

TEST_F(FilterGraphTest, RunAndStopFaults) {
  ComPtr<FakeFilter> a = Filter();
  graph_->AddFilter(a.Get(), L"A");
  ASSERT_EQ(orvel_fault_set("IMediaControl::Run", static_cast<int32_t>(E_FAIL), 1), 0);
  // The fault comes before the filters are touched, so the filter is still stopped.
  EXPECT_EQ(control_->Run(), E_FAIL);
  EXPECT_EQ(a->State(), State_Stopped);
  EXPECT_EQ(orvel_graph_is_running(), 0);

  ASSERT_EQ(control_->Run(), S_FALSE);
  // In contrast to the Run fault, this one changes the result and not the effect.
  ASSERT_EQ(orvel_fault_set("IMediaControl::Stop", static_cast<int32_t>(E_UNEXPECTED), 1), 0);
  EXPECT_EQ(control_->Stop(), E_UNEXPECTED);
  EXPECT_EQ(a->State(), State_Stopped);  // it stops all the same
  EXPECT_EQ(orvel_graph_is_running(), 0);

  a->failRun = E_OUTOFMEMORY;  // a filter that cannot run leaves the graph stopped
  // The filter has already been paused when its Run fails, and the fake leaves its state alone on
  // failure. Finding it stopped means that the graph undid the pause.
  EXPECT_EQ(control_->Run(), E_OUTOFMEMORY);
  EXPECT_EQ(a->State(), State_Stopped);
  EXPECT_EQ(orvel_graph_is_running(), 0);
}

// Follows the query as the chain grows link by link. It answers 1 when both links exist, and goes
// back to 0 when the renderer leaves.
TEST_F(FilterGraphTest, ConnectedMeansGrabberBetweenSourceAndRenderer) {
  ComPtr<FakeFilter> source = Filter(), grabber = MakeGrabber(), renderer = MakeRenderer();
  graph_->AddFilter(source.Get(), L"Capture Filter");
  graph_->AddFilter(grabber.Get(), L"Sample Grabber Filter");
  graph_->AddFilter(renderer.Get(), L"Null Renderer Filter");
  EXPECT_EQ(orvel_graph_is_connected(), 0);
  ASSERT_EQ(graph_->ConnectDirect(&source->Pin(1), &grabber->Pin(0), nullptr), S_OK);
  EXPECT_EQ(orvel_graph_is_connected(), 0);
  ASSERT_EQ(graph_->ConnectDirect(&grabber->Pin(1), &renderer->Pin(0), nullptr), S_OK);
  EXPECT_EQ(orvel_graph_is_connected(), 1);
  graph_->RemoveFilter(renderer.Get());
  EXPECT_EQ(orvel_graph_is_connected(), 0);
}

// The global queries take no graph argument. They answer for the newest graph that is alive and
// fall back to the older one when that is gone.
TEST_F(FilterGraphTest, QueriesFollowTheNewestLiveGraph) {
  ComPtr<FakeFilter> a = Filter();
  graph_->AddFilter(a.Get(), L"Old");
  {
    ComPtr<IGraphBuilder> newer;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, newer.ReceiveVoid()), S_OK);
    // The older graph still holds one filter, so 0 shows that the new graph is the one being
    // asked.
    EXPECT_EQ(orvel_graph_filter_count(), 0);
    // An index past the last filter gives null and not an empty string.
    EXPECT_EQ(orvel_graph_filter_name(0), nullptr);
  }
  EXPECT_EQ(orvel_graph_filter_count(), 1);
  EXPECT_STREQ(orvel_graph_filter_name(0), "Old");
  graph_.Reset();
  // Releases the last reference; resetting one pointer would leave the graph alive.
  control_.Reset();
  // With no graph alive the answer is -1, distinct from 0 for an empty or stopped graph.
  EXPECT_EQ(orvel_graph_filter_count(), -1);
  EXPECT_EQ(orvel_graph_is_running(), -1);
  EXPECT_EQ(orvel_graph_is_connected(), -1);
  EXPECT_EQ(a->Graph(), nullptr);  // the graph let its filters go
}

// Connected pins hold each other's filters, so the dying graph has to stop the filters and
// disconnect both ends. Otherwise the pair would outlive it.
TEST_F(FilterGraphTest, DestroyingAConnectedRunningGraphFreesEverything) {
  ComPtr<FakeFilter> source = Filter(&log_), sink = Filter(&log_);
  graph_->AddFilter(source.Get(), L"source");
  graph_->AddFilter(sink.Get(), L"sink");
  ASSERT_EQ(graph_->ConnectDirect(&source->Pin(1), &sink->Pin(0), nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_FALSE);
  control_.Reset();
  graph_.Reset();
  // The test holds its own reference to the source, so its state can still be read after the graph
  // has gone.
  EXPECT_EQ(source->State(), State_Stopped);
  EXPECT_EQ(source->Pin(1).Peer(), nullptr);
  // The fixture checks that the connected pair did not keep each other alive.
}

// A source whose streaming thread reads the graph's state while delivering, the
// way a test's callback may: stopping and destroying the graph must not wait
// on it forever.
class ThreadedSource : public FakeFilter {
 public:
  ThreadedSource() : FakeFilter(GUID_NULL, {{PINDIR_OUTPUT, L"Out"}}) {}
  // Destroying a std::thread that is still joinable ends the program, so the thread is joined
  // before the members go.
  ~ThreadedSource() override { Join(); }
  int64_t Iterations() const { return iterations_.load(); }

 protected:
  // Runs on the thread that controls the graph. Pausing does nothing, and the joinable check keeps
  // a repeated Run from assigning over a live thread, which would end the program.
  void OnState(FILTER_STATE state) override {
    if (state == State_Running && !thread_.joinable()) {
      // Set before the thread starts; the other way round, the loop could see false and leave at
      // once.
      running_ = true;
      thread_ = std::thread([this] {
        while (running_.load()) {
          // The results are ignored. What matters is that the queries run while another thread
          // stops the graph: if Stop held a lock they need while joining this thread, neither
          // could go on.
          orvel_graph_is_running();
          orvel_graph_filter_count();
          orvel_graph_is_connected();
          ++iterations_;
          std::this_thread::yield();
        }
      });
    } else if (state == State_Stopped) {
      Join();  // as a real source joins its streaming thread in Stop
    }
  }

 private:
  // The flag is cleared first, as the loop has no other way to end. A second call finds nothing to
  // join, so Stop followed by the destructor works.
  void Join() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // Written by the controlling thread and read by the streaming one, hence atomic.
  std::atomic<bool> running_{false};
  std::atomic<int64_t> iterations_{0};
  std::thread thread_;
};

// Stops and restarts the graph with a live streaming thread, then drops the graph without calling
// Stop. A deadlock would show as a test that hangs.
TEST_F(FilterGraphTest, StopAndDestroyWithAStreamingThread) {
  ComPtr<ThreadedSource> source = standin::MakeCom<ThreadedSource>();
  ComPtr<FakeFilter> renderer = MakeRenderer();
  graph_->AddFilter(source.Get(), L"source");
  graph_->AddFilter(renderer.Get(), L"renderer");
  ASSERT_EQ(graph_->ConnectDirect(&source->Pin(0), &renderer->Pin(0), nullptr), S_OK);
  // The iteration count runs on across rounds, so the goal rises with them: 2 in the first round
  // and 40 in the last. Waiting for it gives the thread time to make its queries between Run and
  // Stop.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(control_->Run(), S_FALSE);
    while (source->Iterations() < 2 * (i + 1)) std::this_thread::yield();
    ASSERT_EQ(control_->Stop(), S_OK);
  }
  ASSERT_EQ(control_->Run(), S_FALSE);
  // Leaves graph_ with the last reference, so the next line is what destroys the graph.
  control_.Reset();
  graph_.Reset();  // destroyed while the thread runs
  EXPECT_EQ(source->State(), State_Stopped);
}

// The event queue: filters notify through IMediaEventSink, the owner reads in
// order through IMediaEvent; the handle is set exactly while events wait.
TEST_F(FilterGraphTest, EventQueueHandsOutEventsInOrder) {
  ComPtr<IMediaEventSink> sink;
  ComPtr<IMediaEventEx> events;
  ASSERT_EQ(graph_.Query(IID_IMediaEventSink, sink), S_OK);
  ASSERT_EQ(graph_.Query(IID_IMediaEventEx, events), S_OK);
  ComPtr<IMediaEvent> plain;
  ASSERT_EQ(graph_.Query(IID_IMediaEvent, plain), S_OK);
  // IMediaEventEx derives from IMediaEvent, so both queries are expected to lead to the same
  // pointer.
  EXPECT_EQ(static_cast<IMediaEvent*>(events.Get()), plain.Get());
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  // The handle arrives as an integer type and has to be cast before it can be waited on.
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  // A timeout of 0 polls without blocking, so this reads whether the event is set at that moment.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  long code = -1;
  LONG_PTR p1 = -1, p2 = -1;
  auto start = std::chrono::steady_clock::now();
  // An empty queue makes GetEvent wait for the given 30 milliseconds and then return E_ABORT.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 30), E_ABORT);
  // Asks for 25 milliseconds and not the full 30, to allow for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

  // The HRESULT is widened to the parameter's type; the comparison below uses the same cast, so
  // the sign extension matches.
  ASSERT_EQ(sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(E_OUTOFMEMORY), 0), S_OK);
  ASSERT_EQ(sink->Notify(EC_COMPLETE, 1, 2), S_OK);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "manual reset";
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, static_cast<LONG_PTR>(E_OUTOFMEMORY));
  // Pairs with GetEvent, even for an event whose parameters hold nothing to release.
  EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "one still queued";
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(p1, 1);
  EXPECT_EQ(p2, 2);
  // Taking out the last event is what resets the handle.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  // Run clears nothing.
  ASSERT_EQ(sink->Notify(EC_USERABORT, 0, 0), S_OK);
  ASSERT_EQ(control_->Run(), S_FALSE);
  ASSERT_EQ(control_->Stop(), S_OK);
  // The event was queued before a full Run and Stop and is still the next one out.
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_USERABORT);
}

// Checks that a blocked GetEvent is woken by the arrival of an event and does not sleep through to
// its timeout.
TEST_F(FilterGraphTest, AWaitingReaderWakesOnANotifyFromAnotherThread) {
  ComPtr<IMediaEventSink> sink;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph_.Query(IID_IMediaEventSink, sink), S_OK);
  ASSERT_EQ(graph_.Query(IID_IMediaEvent, events), S_OK);
  std::thread notifier([&] {
    // The delay makes it likely that the reader is already waiting. If it is not, the event waits
    // in the queue and the test still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink->Notify(EC_ERRORABORT, static_cast<LONG_PTR>(E_FAIL), 0);
  });
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // The long timeout bounds the wait if the wake-up is lost. This is an EXPECT so that a failure
  // still reaches the join; returning with the thread joinable would end the program.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 10000), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  notifier.join();
}

// EC_DEVICE_LOST carries the device's IUnknown: the queue holds it until
// FreeEventParams, or until the graph goes with the event unread.
TEST_F(FilterGraphTest, DeviceLostHoldsTheDeviceUntilItsParamsAreFreed) {
  ComPtr<IMediaEventSink> sink;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph_.Query(IID_IMediaEventSink, sink), S_OK);
  ASSERT_EQ(graph_.Query(IID_IMediaEvent, events), S_OK);
  ComPtr<FakeFilter> device = Filter();
  // Counted while the test still holds the device, so an unchanged count after the reset means
  // that something else keeps it alive.
  int64_t live = orvel_live_objects();
  // Cast to IUnknown before it becomes an integer, so that whoever turns the integer back into an
  // IUnknown gets the right address.
  sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(device.Get())), 0);
  device.Reset();
  EXPECT_EQ(orvel_live_objects(), live) << "the queue holds it";
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_DEVICE_LOST);
  EXPECT_EQ(p2, 0);
  // Gives up the reference that travelled with the event; the device was held by nothing else, so
  // the count drops by one.
  events->FreeEventParams(code, p1, p2);
  EXPECT_EQ(orvel_live_objects(), live - 1);

  ComPtr<FakeFilter> unread = Filter();
  sink->Notify(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(unread.Get())), 0);
  unread.Reset();
  // These are references to the graph as well, and would keep it alive past the reset below.
  sink.Reset();
  events.Reset();
  int64_t withGraph = orvel_live_objects();
  control_.Reset();
  graph_.Reset();
  // Requires at least two objects to go: from a count of 10, a result of 9 would mean that the
  // graph went and the unread device leaked, while 8 or less passes.
  EXPECT_LT(orvel_live_objects(), withGraph - 1) << "graph, its handle's event and the unread device";
}

}  // namespace

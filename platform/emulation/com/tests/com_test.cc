/*
 * Checks COM initialisation, object creation, identity, task memory and the interface ids through
 * the public calls. The ComInit tests manage initialisation themselves: they either reset the
 * scenario or run in a thread of their own, so that no apartment or count is carried over. The
 * other tests that create objects use StandinTest and rely on COM being initialised by then. Two
 * parameterised suites cover creation, one running through classes and refusals, the other making
 * one class fail at a time.
 */
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "platform/com_ptr.h"
#include "platform/emulation/com/factories.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

// COM initialisation, counted per thread; no fixture, since it initialises COM.
TEST(ComInit, CountsPerThreadAndBalances) {
  // The absolute depths below hold only from a clean start, so the test stops here if this thread
  // is already initialised.
  ASSERT_EQ(orvel_com_depth(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(orvel_com_depth(), 2);

  // Runs while the first thread is two deep, which must not show here. CoInitialize put that
  // thread in a single-threaded apartment, so this one has no multithreaded apartment to fall back
  // on and cannot create objects.
  std::thread other([] {
    EXPECT_EQ(orvel_com_depth(), 0);
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, &p), CO_E_NOTINITIALIZED);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);  // its own first initialisation
    CoUninitialize();
  });
  other.join();

  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many: COM ignores it, the observation shows it
  // Two initialisations less three uninitialisations gives -1, so a surplus call stays visible to
  // a test that checks the balance.
  EXPECT_EQ(orvel_com_depth(), -1);
  // The surplus is not held against the thread: the next initialisation is again a first one, S_OK
  // and not S_FALSE.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
  // Clears the imbalance made on purpose above, so it does not reach later tests on this thread.
  orvel_scenario_reset();
  EXPECT_EQ(orvel_com_depth(), 0);
}

TEST(ComInit, InjectedFailureDoesNotCount) {
  orvel_scenario_reset();
  // The last argument picks the call that gets the injected result: with 1 the first CoInitialize
  // fails and the second runs normally.
  ASSERT_EQ(orvel_fault_set("CoInitialize", static_cast<int32_t>(E_OUTOFMEMORY), 1), 0);
  EXPECT_EQ(CoInitialize(nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(orvel_com_depth(), 0);
  // S_OK, not S_FALSE, shows that the failed call left the thread uninitialised. One
  // CoUninitialize therefore balances the test.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
  orvel_scenario_reset();
}

TEST(ComInit, InjectedSuccessStillCounts) {
  orvel_scenario_reset();
  // S_FALSE is a success code, so the caller owes a CoUninitialize for it. The injected result
  // must therefore raise the depth to 1 although it was not the real answer.
  ASSERT_EQ(orvel_fault_set("CoInitialize", S_FALSE, 1), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(orvel_com_depth(), 1);
  CoUninitialize();
  EXPECT_EQ(orvel_com_depth(), 0);
  orvel_scenario_reset();
}

// A thread keeps its apartment until its last CoUninitialize: asking for the
// other one in between fails and counts nothing.
TEST(ComInit, ApartmentChangesAreRefused) {
  // A fresh thread starts without an apartment, whatever the test's own thread did before.
  std::thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // CoInitialize asks for a single-threaded apartment, which conflicts with the one entered
    // above.
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    EXPECT_EQ(orvel_com_depth(), 1);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, &p), S_OK) << "COM is usable";
    static_cast<IUnknown*>(p)->Release();
    // Two calls for the two successes, S_OK and S_FALSE. The refused call owes none; a third would
    // take the depth to -1.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(orvel_com_depth(), 0);
    // Left entirely, the thread may enter the other apartment.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_EQ(orvel_com_depth(), 0);
  }).join();
}

// What CoGetApartmentType says of a thread, and the implicit multithreaded
// apartment: an uninitialised thread is in it while some thread is initialised
// there or a usage holds it, and can then create objects.
TEST(ComInit, ApartmentTypesAndTheImplicitMultithreadedApartment) {
  std::thread([] {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // Apartment membership belongs to the calling thread, so the answer depends on where this is
    // called. It releases what it creates at once, leaving nothing behind to affect later steps.
    auto createsObjects = [] {
      void* p = nullptr;
      HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, &p);
      if (p) static_cast<IUnknown*>(p)->Release();
      return hr == S_OK;
    };
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    EXPECT_FALSE(createsObjects());

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
    EXPECT_EQ(type, APTTYPE_STA);
    EXPECT_EQ(qualifier, APTTYPEQUALIFIER_NONE);
    CoUninitialize();

    // This thread has just uninitialised, so from here the usage alone keeps the multithreaded
    // apartment in being.
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    ASSERT_EQ(CoIncrementMTAUsage(&cookie), S_OK);
    EXPECT_EQ(orvel_com_mta_usages(), 1);
    // Joined at once, so capturing the outer lambda's locals by reference holds. An ASSERT that
    // fails in here leaves this inner lambda, not the whole test.
    std::thread([&] {
      APTTYPE other;
      APTTYPEQUALIFIER otherQualifier;
      ASSERT_EQ(CoGetApartmentType(&other, &otherQualifier), S_OK);
      EXPECT_EQ(other, APTTYPE_MTA);
      EXPECT_EQ(otherQualifier, APTTYPEQUALIFIER_IMPLICIT_MTA);
      EXPECT_TRUE(createsObjects());
      // Entering explicitly an apartment the thread was in implicitly counts as a first
      // initialisation: S_OK, and the qualifier changes from IMPLICIT_MTA to NONE.
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      ASSERT_EQ(CoGetApartmentType(&other, &otherQualifier), S_OK);
      EXPECT_EQ(otherQualifier, APTTYPEQUALIFIER_NONE);
      CoUninitialize();
    }).join();
    EXPECT_EQ(CoDecrementMTAUsage(cookie), S_OK);
    EXPECT_EQ(orvel_com_mta_usages(), 0);
    // The outer thread was an implicit member as well, and giving up the last usage takes that
    // away.
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);

    // A thread initialised in the apartment keeps it in being for the others.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    std::thread([&] { EXPECT_TRUE(createsObjects()); }).join();
    // This was the last thread initialised in the apartment and no usage is left, so the next new
    // thread can create nothing.
    CoUninitialize();
    std::thread([&] { EXPECT_FALSE(createsObjects()); }).join();
    EXPECT_EQ(orvel_com_depth(), 0);
  }).join();
}

// One row of the class table. `what` becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores, as GoogleTest requires.
struct CreateCase {
  const char* what;
  const CLSID* clsid;
  const IID* iid;
  bool outer;
  HRESULT expected;
};

class CoCreateInstanceTest : public StandinTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CoCreateInstanceTest, ClassTable) {
  const CreateCase& c = GetParam();
  IUnknown* outer = nullptr;
  // Declared outside the `if` because `outer` is a plain pointer that holds no reference; the
  // outer object has to live until the call below is done.
  ComPtr<IGraphBuilder> outerObject;
  if (c.outer) {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, outerObject.ReceiveVoid()), S_OK);
    outer = outerObject.Get();
  }
  ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(*c.clsid, outer, 7, *c.iid, object.ReceiveVoid()), c.expected);
  // Ties the pointer to the result: set on success, null on each kind of refusal.
  EXPECT_EQ(static_cast<bool>(object), SUCCEEDED(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, CoCreateInstanceTest,
    ::testing::Values(
        CreateCase{"SystemDeviceEnum", &CLSID_SystemDeviceEnum, &IID_ICreateDevEnum, false, S_OK},
        CreateCase{"FilterGraph", &CLSID_FilterGraph, &IID_IGraphBuilder, false, S_OK},
        CreateCase{"FilterGraphAsControl", &CLSID_FilterGraph, &IID_IMediaControl, false, S_OK},
        CreateCase{"CaptureGraphBuilder2", &CLSID_CaptureGraphBuilder2, &IID_ICaptureGraphBuilder2, false, S_OK},
        CreateCase{"SampleGrabber", &CLSID_SampleGrabber, &IID_IBaseFilter, false, S_OK},
        CreateCase{"NullRenderer", &CLSID_NullRenderer, &IID_IBaseFilter, false, S_OK},
        CreateCase{"WrongInterface", &CLSID_FilterGraph, &IID_ICreateDevEnum, false, E_NOINTERFACE},
        CreateCase{"UnknownClass", &CLSID_VideoInputDeviceCategory, &IID_IUnknown, false, REGDB_E_CLASSNOTREG},
        CreateCase{"Aggregation", &CLSID_SampleGrabber, &IID_IBaseFilter, true, CLASS_E_NOAGGREGATION}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.what); });

struct ClassFault {
  const char* name;
  const CLSID* clsid;
  const IID* iid;
};

class CoCreateFaultTest : public StandinTest, public ::testing::WithParamInterface<ClassFault> {};

TEST_P(CoCreateFaultTest, FailsOnlyItsOwnClass) {
  const ClassFault& c = GetParam();
  ASSERT_EQ(orvel_fault_set(c.name, static_cast<int32_t>(E_OUTOFMEMORY), 0), 0);
  ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(*c.clsid, nullptr, 7, *c.iid, object.ReceiveVoid()), E_OUTOFMEMORY);
  EXPECT_FALSE(object);
  ComPtr<IUnknown> other;
  // Picks a class other than the faulted one: NullRenderer when FilterGraph is under test,
  // FilterGraph for the rest. The interface below must be chosen by the same condition, or the
  // query would fail for a reason of its own.
  const CLSID& otherClass = *c.clsid == CLSID_FilterGraph ? CLSID_NullRenderer : CLSID_FilterGraph;
  const IID& otherIid = *c.clsid == CLSID_FilterGraph ? IID_IBaseFilter : IID_IGraphBuilder;
  EXPECT_EQ(CoCreateInstance(otherClass, nullptr, 7, otherIid, other.ReceiveVoid()), S_OK);
  // The injected failure counts as a call, while the creation of the other class does not count
  // under this name.
  EXPECT_EQ(orvel_call_count(c.name), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, CoCreateFaultTest,
    ::testing::Values(ClassFault{"CoCreateInstance(CLSID_SystemDeviceEnum)", &CLSID_SystemDeviceEnum,
                                 &IID_ICreateDevEnum},
                      ClassFault{"CoCreateInstance(CLSID_SampleGrabber)", &CLSID_SampleGrabber, &IID_IBaseFilter},
                      ClassFault{"CoCreateInstance(CLSID_NullRenderer)", &CLSID_NullRenderer, &IID_IBaseFilter},
                      ClassFault{"CoCreateInstance(CLSID_FilterGraph)", &CLSID_FilterGraph, &IID_IGraphBuilder},
                      ClassFault{"CoCreateInstance(CLSID_CaptureGraphBuilder2)", &CLSID_CaptureGraphBuilder2,
                                 &IID_ICaptureGraphBuilder2}));

using ComTest = StandinTest;

TEST_F(ComTest, QueryInterfaceKeepsIdentityAndCounts) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder, graph.ReceiveVoid()), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph.Query(IID_IMediaControl, control), S_OK);
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(graph.Query(IID_IUnknown, a), S_OK);
  ASSERT_EQ(control.Query(IID_IUnknown, b), S_OK);
  // Two pointers belong to the same COM object exactly when their IUnknown pointers are equal;
  // other interface pointers of one object may differ.
  EXPECT_EQ(a.Get(), b.Get());
  // Released through either interface, the object dies once: the fixture checks.
}

TEST_F(ComTest, TaskMemoryIsCounted) {
  // Measured as a difference, so blocks already live when the test starts do not matter.
  int64_t before = orvel_live_task_allocations();
  void* a = CoTaskMemAlloc(16);
  // A request for zero bytes still gives a real block, which is counted and has to be freed.
  void* b = CoTaskMemAlloc(0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(orvel_live_task_allocations(), before + 2);
  CoTaskMemFree(a);
  CoTaskMemFree(b);
  // Freeing null must not lower the count: two blocks were added and two taken off, which leaves
  // `before`.
  CoTaskMemFree(nullptr);
  EXPECT_EQ(orvel_live_task_allocations(), before);
}

TEST(Uuids, AreDistinct) {
  const GUID* all[] = {
      &CLSID_SystemDeviceEnum, &CLSID_FilterGraph, &CLSID_CaptureGraphBuilder2, &CLSID_SampleGrabber,
      &CLSID_NullRenderer, &CLSID_VideoInputDeviceCategory, &IID_IUnknown, &IID_IPersist, &IID_IMediaFilter,
      &IID_IBaseFilter, &IID_IPin, &IID_IMemInputPin, &IID_IMediaSample, &IID_IEnumPins, &IID_IEnumMediaTypes,
      &IID_IEnumFilters, &IID_IFilterGraph, &IID_IGraphBuilder, &IID_IMediaControl, &IID_ICaptureGraphBuilder2,
      &IID_ICreateDevEnum, &IID_IEnumMoniker, &IID_IMoniker, &IID_IAMStreamConfig, &IID_IAMCrossbar,
      &IID_ISampleGrabber, &IID_ISampleGrabberCB, &IID_ISampleMemory, &standin::IID_IStandinCaptureDevice,
      &GUID_NULL, &MEDIATYPE_Video, &MEDIATYPE_Audio, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32,
      &MEDIASUBTYPE_YUY2, &FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_WaveFormatEx, &PIN_CATEGORY_CAPTURE,
      &PIN_CATEGORY_PREVIEW, &LOOK_UPSTREAM_ONLY, &LOOK_DOWNSTREAM_ONLY};
  // Equal ids collapse into one entry, so a single duplicate makes the set smaller than the array.
  // The string is built with an explicit length because an id may contain zero bytes. A new id is
  // covered only once it is added to the list above.
  std::set<std::string> seen;
  for (const GUID* g : all) seen.insert(std::string(reinterpret_cast<const char*>(g), sizeof(GUID)));
  EXPECT_EQ(seen.size(), sizeof(all) / sizeof(all[0]));
  const GUID zero{};
  EXPECT_EQ(GUID_NULL, zero);
}

}  // namespace

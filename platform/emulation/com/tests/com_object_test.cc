// The one COM object rule (platform/com_object.h): the count starts at one,
// QueryInterface answers exactly the listed interfaces (and those they extend)
// with one identity, and an added interface shares its base's count.
#include <gtest/gtest.h>

#include "platform/emulation/com/com_object.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

// The smallest concrete class over two unrelated interfaces. The E_NOTIMPL methods are there
// because the interfaces declare them pure virtual and the class could not be created otherwise;
// the tests look at identity, counting and destruction.
class Graphish : public standin::ComObject<IGraphBuilder, IMediaControl> {
 public:
  // The destructor writes through this pointer, so the caller's flag must outlive the last
  // reference. That is why each test declares its flag before its ComPtrs, which are destroyed
  // first.
  explicit Graphish(bool* destroyed) : destroyed_(destroyed) {}
  ~Graphish() override { *destroyed_ = true; }
  // Reads the count directly, without an AddRef and Release pair that would change it.
  ULONG Count() const { return References(); }

  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Run() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }

 private:
  bool* destroyed_;
};

// Adds a third interface on top of a finished COM class. The inherited constructors pass the
// `destroyed` pointer through to Graphish.
class WithCallback : public standin::WithInterfaces<Graphish, ISampleGrabberCB> {
 public:
  using WithInterfaces::WithInterfaces;
  HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
};

using ComObjectTest = StandinTest;

TEST_F(ComObjectTest, StartsWithOneReferenceAndDiesAtTheLast) {
  bool destroyed = false;
  ComPtr<Graphish> object = standin::MakeCom<Graphish>(&destroyed);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->Count(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  // AddRef and Release above cancelled out (1, 2, 1), so this drops the one reference MakeCom
  // gave.
  object.Reset();
  EXPECT_TRUE(destroyed);
}

TEST_F(ComObjectTest, AnswersTheListedInterfacesWithOneIdentity) {
  bool destroyed = false;
  ComPtr<Graphish> object = standin::MakeCom<Graphish>(&destroyed);
  ComPtr<IUnknown> identity, again;
  ASSERT_EQ(object.Query(IID_IUnknown, identity), S_OK);
  struct Case {
    const IID* iid;
    void* expected;
  };
  const Case answered[] = {
      {&IID_IGraphBuilder, static_cast<IGraphBuilder*>(object.Get())},
      {&IID_IFilterGraph, static_cast<IGraphBuilder*>(object.Get())},  // what IGraphBuilder extends
      {&IID_IMediaControl, static_cast<IMediaControl*>(object.Get())},
  };
  for (const Case& c : answered) {
    // Scoped to the loop body, so its reference is gone before the next round and does not show in
    // the final count.
    ComPtr<IUnknown> asked;
    ASSERT_EQ(object->QueryInterface(*c.iid, asked.ReceiveVoid()), S_OK);
    // ReceiveVoid took the raw address QueryInterface gave out, so comparing as void* checks that
    // it is the pointer of the interface asked for, not merely one into the same object.
    EXPECT_EQ(static_cast<void*>(asked.Get()), c.expected);
    // `again` is refilled in each round, and the final count of 3 holds only if it drops its
    // former reference each time.
    ASSERT_EQ(asked.Query(IID_IUnknown, again), S_OK);
    EXPECT_EQ(again.Get(), identity.Get());
  }
  // Starts as a non-null address, so the null seen below must have been written by the refused
  // query.
  void* refused = &destroyed;
  EXPECT_EQ(object->QueryInterface(IID_IMediaEventSink, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IMediaControl, nullptr), E_POINTER);
  EXPECT_EQ(object->Count(), 3u) << "the object and the two identity references";
}

TEST_F(ComObjectTest, AnAddedInterfaceSharesTheCountAndTheBasesAnswers) {
  bool destroyed = false;
  ComPtr<WithCallback> object = standin::MakeCom<WithCallback>(&destroyed);
  ComPtr<ISampleGrabberCB> callback;
  ASSERT_EQ(object.Query(IID_ISampleGrabberCB, callback), S_OK);
  EXPECT_EQ(static_cast<void*>(callback.Get()), static_cast<ISampleGrabberCB*>(object.Get()));
  ComPtr<IMediaControl> control;
  ASSERT_EQ(callback.Query(IID_IMediaControl, control), S_OK);
  ComPtr<IUnknown> fromCallback, fromControl;
  ASSERT_EQ(callback.Query(IID_IUnknown, fromCallback), S_OK);
  ASSERT_EQ(control.Query(IID_IUnknown, fromControl), S_OK);
  EXPECT_EQ(fromCallback.Get(), fromControl.Get());
  // One reference each for object, callback, control, fromCallback and fromControl, whichever
  // interface it was taken through.
  EXPECT_EQ(object->Count(), 5u);
  // Four of the five references go first, including the one from creation. The object must outlive
  // them and die with the fifth, released through an identity pointer.
  object.Reset();
  callback.Reset();
  control.Reset();
  fromCallback.Reset();
  EXPECT_FALSE(destroyed);
  fromControl.Reset();
  EXPECT_TRUE(destroyed);
}

TEST_F(ComObjectTest, CreateComHandsOutTheInterfaceOrNothing) {
  bool destroyed = false;
  ComPtr<IMediaControl> control;
  ASSERT_EQ(standin::CreateCom<Graphish>(IID_IMediaControl, control.ReceiveVoid(), &destroyed), S_OK);
  EXPECT_FALSE(destroyed);
  // The flag turns true here, so CreateCom left `control` holding the sole reference.
  control.Reset();
  EXPECT_TRUE(destroyed);

  // Cleared again because the first object set it; otherwise the last check would pass without the
  // second object being destroyed.
  destroyed = false;
  void* none = &destroyed;
  EXPECT_EQ(standin::CreateCom<Graphish>(IID_IMediaEventSink, &none, &destroyed), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(destroyed) << "a failed query leaves no object behind";
}

}  // namespace

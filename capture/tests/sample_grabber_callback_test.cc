#include <gtest/gtest.h>

#include "capture/sample_grabber_callback.h"
#include "capture/video_capture.h"
#include "platform/testing/scenario.h"

namespace {

class SampleGrabberCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvel_scenario_reset();
    live_ = orvel_live_objects();
    callback = SampleGrabberCallback::Create().Detach();
  }
  void TearDown() override {
    if (callback) {
      EXPECT_EQ(callback->Release(), 0u);
    }
    EXPECT_EQ(orvel_live_objects(), live_) << "the event outlived the callback";
  }
  SampleGrabberCallback* callback = nullptr;

 private:
  int64_t live_ = 0;
};

TEST_F(SampleGrabberCallbackTest, CountsReferences) {
  EXPECT_EQ(callback->AddRef(), 2u);
  EXPECT_EQ(callback->Release(), 1u);
}

TEST_F(SampleGrabberCallbackTest, QueryInterface) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(callback->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  for (const IID* iid : {&IID_IUnknown, &IID_ISampleGrabberCB}) {
    out = nullptr;
    EXPECT_EQ(callback->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISampleGrabberCB*>(callback));
    EXPECT_EQ(callback->AddRef(), 3u);  // the query's reference, and this one
    callback->Release();
    callback->Release();
  }
  for (const IID* iid : {&IID_ISampleGrabber, &IID_IBaseFilter, &IID_ISampleMemory}) {
    EXPECT_EQ(callback->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(callback->AddRef(), 2u);
  callback->Release();
}

TEST_F(SampleGrabberCallbackTest, SampleCBIsNotImplemented) {
  EXPECT_EQ(callback->SampleCB(0.0, nullptr), E_NOTIMPL);
  // Address 8 is no real sample, so the call must return without dereferencing it.
  EXPECT_EQ(callback->SampleCB(1.5, reinterpret_cast<IMediaSample*>(8)), E_NOTIMPL);
}

TEST_F(SampleGrabberCallbackTest, BufferOutsideADeliveryIsDroppedWithoutASignal) {
  BYTE bytes[16] = {};
  EXPECT_EQ(callback->BufferCB(0.0, bytes, sizeof(bytes)), S_OK);
  EXPECT_EQ(WaitForSingleObject(callback->FrameEvent(), 0), WAIT_TIMEOUT);
  EXPECT_FALSE(callback->TakeLatestFrame());
  EXPECT_EQ(callback->SamplesReceived(), 1u) << "a dropped sample still counts";
}

TEST_F(SampleGrabberCallbackTest, EventIsAutoResetAndStartsUnsignalled) {
  HANDLE event = callback->FrameEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // The previous wait consumed the signal, which a manual-reset event would have kept.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(SampleGrabberCallbackCreateTest, NoEventFailsAndFreesTheObject) {
  orvel_scenario_reset();
  int64_t live = orvel_live_objects();
  orvel_fault_set("CreateEventA", E_FAIL, 1);
  try {
    SampleGrabberCallback::Create();
    ADD_FAILURE() << "no exception";
  } catch (const IVideoCapture::Exception& e) {
    EXPECT_EQ(e.message, "SampleGrabberCallback::ctor - Could not create an event for synchronization");
  }
  // Create threw and returned no pointer, so it must have cleaned up by itself for the counts to
  // match.
  EXPECT_EQ(orvel_live_objects(), live);
  orvel_scenario_reset();
}

}  // namespace

// Pieces for testing the stand-in's filters without the graph manager: a source
// whose output pin offers a chosen type and pushes samples on demand, a
// grabber callback that signals on each sample, and pin helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/graph/base_pin.h"
#include "platform/emulation/graph/media_type.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/emulation/graph/sample_pool.h"
#include "platform/testing/tests/standin_fixture.h"

namespace filters_test {

using standin::MediaType;

// Pin `index` of a filter, in enumeration order; empty past the last.
inline ComPtr<IPin> PinAt(IBaseFilter* filter, int index) {
  ComPtr<IEnumPins> pins;
  EXPECT_EQ(filter->EnumPins(pins.Receive()), S_OK);
  if (index > 0) pins->Skip(static_cast<ULONG>(index));
  ComPtr<IPin> pin;
  if (pins->Next(1, pin.Receive(), nullptr) != S_OK) pin.Reset();
  return pin;
}

inline ComPtr<IBaseFilter> MakeGrabber() {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(standin::CreateSampleGrabber(IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  return filter;
}

inline ComPtr<ISampleGrabber> GrabberOf(IBaseFilter* filter) {
  ComPtr<ISampleGrabber> grabber;
  EXPECT_EQ(filter->QueryInterface(IID_ISampleGrabber, grabber.ReceiveVoid()), S_OK);
  return grabber;
}

inline ComPtr<IBaseFilter> MakeNullRenderer() {
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(standin::CreateNullRenderer(IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  return filter;
}

// Disconnects both ends of every connection of these filters' pins, as the
// graph does when it removes them, so no connection keeps a filter alive.
inline void DisconnectAll(std::initializer_list<IBaseFilter*> filters) {
  for (IBaseFilter* filter : filters) {
    if (!filter) continue;
    filter->Stop();
    for (int i = 0;; ++i) {
      ComPtr<IPin> pin = PinAt(filter, i);
      if (!pin) break;
      ComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(peer.Receive()))) peer->Disconnect();
      pin->Disconnect();
    }
  }
}

// A source filter with one output pin that offers exactly `type`.
class TestSource : public standin::BaseFilter {
 public:
  static ComPtr<TestSource> Create(const MediaType& type) {
    return ComPtr<TestSource>::Attach(new TestSource(type));
  }

  IPin* Output() { return &pin_; }

  // Delivers a new sample of `length` bytes, each `fill`, on the calling thread.
  HRESULT Push(long length, BYTE fill) {
    ComPtr<standin::SampleBlock> block = pool_.Take(length);
    std::memset(block->MutableData(), fill, static_cast<size_t>(length));
    ComPtr<standin::MediaSample> sample = standin::MakeCom<standin::MediaSample>(std::move(block));
    REFERENCE_TIME start = 10000000, end = start + 1;
    sample->SetTime(&start, &end);
    return pin_.Deliver(sample.Get());
  }

  int PinCount() const override { return 1; }
  standin::BasePin* Pin(int index) const override {
    return index == 0 ? const_cast<SourcePin*>(&pin_) : nullptr;
  }

 private:
  class SourcePin : public standin::BaseOutputPin {
   public:
    SourcePin(BaseFilter& filter, const MediaType& type) : BaseOutputPin(filter, L"Out"), type_(type) {}
    bool CheckMediaType(const AM_MEDIA_TYPE& mt) override { return true; }
    bool GetMediaType(int index, MediaType* mt) override {
      if (index != 0) return false;
      *mt = type_;
      return true;
    }

   private:
    MediaType type_;
  };

  explicit TestSource(const MediaType& type) : BaseFilter(GUID_NULL), pin_(*this, type) {}
  ~TestSource() override { pool_.Clear(); }

  SourcePin pin_;
  standin::SamplePool pool_;
};

// Records each BufferCB (or SampleCB) and signals the waiting test.
class RecordingCallback : public orvel::ComObject<ISampleGrabberCB> {
 public:
  static ComPtr<RecordingCallback> Create() { return ComPtr<RecordingCallback>::Attach(new RecordingCallback()); }


  HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++sampleCalls_;
    changed_.notify_all();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, long length) override {
    // What the engine does: take the memory of the sample in delivery.
    ComPtr<ISampleMemory> memory;
    HRESULT acquired = AcquireSampleMemory(buffer, length, memory.Receive());
    std::lock_guard<std::mutex> lock(mutex_);
    ++bufferCalls_;
    lastBuffer_ = buffer;
    lastLength_ = length;
    lastTime_ = time;
    lastAcquire_ = acquired;
    threads_.push_back(std::this_thread::get_id());
    if (keepFrames && memory) kept_.push_back(memory);
    changed_.notify_all();
    return S_OK;
  }

  // Waits (with a generous guard against a hang) for at least n BufferCB calls.
  bool WaitForBuffers(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return bufferCalls_ >= n; });
  }

  int BufferCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bufferCalls_;
  }
  int SampleCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleCalls_;
  }
  BYTE* LastBuffer() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastBuffer_;
  }
  long LastLength() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastLength_;
  }
  double LastTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastTime_;
  }
  HRESULT LastAcquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAcquire_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  // The memory of every frame seen while keepFrames was set.
  std::vector<ComPtr<ISampleMemory>> TakeKept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(kept_);
  }
  ULONG Refs() const { return References(); }

  std::atomic<bool> keepFrames{false};

 private:
  RecordingCallback() = default;
  ~RecordingCallback() override = default;

  standin::LiveObject live_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int bufferCalls_ = 0;
  int sampleCalls_ = 0;
  BYTE* lastBuffer_ = nullptr;
  long lastLength_ = 0;
  double lastTime_ = 0;
  HRESULT lastAcquire_ = S_OK;
  std::vector<std::thread::id> threads_;
  std::vector<ComPtr<ISampleMemory>> kept_;
};

// The stand-in fixture plus a check that no sample memory outlives the test.
class FiltersTest : public StandinTest {
 protected:
  FiltersTest() : sampleMemory_(orvel_live_sample_memory()) {}
  ~FiltersTest() override { EXPECT_EQ(orvel_live_sample_memory(), sampleMemory_) << "sample memory left alive"; }

 private:
  int64_t sampleMemory_;
};

// An RGB24 VideoInfo type of the given size.
inline MediaType Rgb24(LONG width, LONG height) {
  return standin::VideoMediaType(width, height, 24, BI_RGB, 333333);
}

}  // namespace filters_test

// What a camera's stream is, whichever way its frames come (a PipeWire
// camera's pw_stream, a V4L2 device's mmap buffers): a frame is the device's
// own buffer, held by its sample memory until its last reference goes, while
// fewer than kMaxHeldBuffers of the stream's buffers are held; a frame beyond
// that is copied into the stream's pool and its buffer given back at once, so
// that frames a script holds never stall the device. Frames come only while
// the graph runs; trouble reaches the graph as an event.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/emulation/graph/base_filter.h"
#include "platform/emulation/graph/base_pin.h"
#include "platform/emulation/graph/sample_pool.h"

namespace standin {

// How many of a stream's buffers the engine and the script may hold at once.
constexpr int kMaxHeldBuffers = 2;

// Start (with the concrete stream's mode), Run, Pause and Stop come from the
// graph's thread, one at a time; frames are delivered on the stream's own
// thread (PipeWire's data thread, the V4L2 stream's thread).
class CameraStream {
 public:
  CameraStream(BaseOutputPin& pin, BaseFilter& filter, size_t poolBlocks) : pin_(pin), filter_(filter), pool_(poolBlocks) {}
  virtual ~CameraStream() = default;
  CameraStream(const CameraStream&) = delete;
  CameraStream& operator=(const CameraStream&) = delete;

  // Frames are dropped until Run, and again after Pause.
  void Run() { running_.store(true, std::memory_order_release); }
  void Pause() { running_.store(false, std::memory_order_release); }
  // Nothing more is delivered once it returns; never waits on the device.
  virtual void Stop() = 0;
  // Frees the idle copies' memory; only while stopped.
  void ReleaseMemory() { pool_.Clear(); }

 protected:
  // On the delivering thread.
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // A frame beyond the hold limit: its bytes in a block of the pool; null
  // when there is no memory for it. On the delivering thread.
  ComPtr<SampleBlock> CopyIntoPool(const void* bytes, long length);
  // Tells the graph of `code`: EC_DEVICE_LOST names the filter, other codes
  // carry `hr`.
  void NotifyGraph(long code, HRESULT hr);
  // In a forked child: what the parent's threads own (a thread, buffers) is
  // kept referenced, so that no leak check counts it, and never freed.
  static void KeepAbandoned(std::shared_ptr<void> inherited);

  BaseOutputPin& pin_;
  BaseFilter& filter_;
  SamplePool pool_;  // the delivering thread's
  std::atomic<bool> running_{false};
};

}  // namespace standin

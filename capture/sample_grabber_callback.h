// The sample grabber's callback: carries each frame from the streaming thread to
// the script thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/frame_bell.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/directshow.h"

// One sample as BufferCB received it: its memory, its sample time, the host
// clock (orvel::HostTimeSeconds) when it arrived, and its place among every sample the callback received (the first is 1; samples it
// had to drop count too, so a gap shows frames the script never saw).
struct DeliveredFrame {
  ComPtr<ISampleMemory> memory;
  double sampleTime = 0.0;
  double hostTime = 0.0;
  uint64_t sequence = 0;
  explicit operator bool() const { return static_cast<bool>(memory); }
};

// Reference-counted COM object (orvel::ComObject), made by Create. BufferCB runs on the streaming thread; TakeLatestFrame and the rest on
// the script thread.
//
// The hand-off is a triple buffer of three fixed records: the streaming thread
// fills the one it owns and swaps it with the shared one, marked fresh; the
// script thread swaps its own (emptied) record for the shared one when that is
// fresh. One atomic exchange a side, so there is no lock and nothing to
// allocate; a record's reference to sample memory has one owner at any moment,
// so a frame that was taken can never be written by the source again, and a
// frame's memory, time and number always travel together.
//
// With a queue (SetQueueLength > 0) frames wait in arrival order instead, in a
// ring of records allocated beforehand, one producer and one consumer: a frame
// that finds the ring full is dropped and counted, so the ones that wait stay
// in order with no gap but the dropped ones.
class SampleGrabberCallback final : public orvel::ComObject<ISampleGrabberCB> {
 public:
  // Throws IVideoCapture::Exception when the event cannot be created; the
  // object is then freed.
  static ComPtr<SampleGrabberCallback> Create();
  HRESULT STDMETHODCALLTYPE SampleCB(double SampleTime, IMediaSample* pSample) override;
  HRESULT STDMETHODCALLTYPE BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) override;

  // The auto-reset event that BufferCB signals once per frame.
  HANDLE FrameEvent() const { return frameEvent; }

  // The frame the next wait gets: the newest one not yet taken, or with a
  // queue its oldest; empty when there is none. Script thread.
  DeliveredFrame TakeLatestFrame();
  // Whether TakeLatestFrame would give a frame now. Any thread.
  bool HasFrame() const;
  // Gives back every frame not yet taken. Script thread.
  void ForgetFrames();

  // How many frames wait at most: 0 keeps only the newest. Only while no
  // sample is being delivered (the graph stopped); frames still waiting are
  // given back. False when there is no memory for the ring.
  bool SetQueueLength(size_t length);
  size_t QueueLength() const { return queueLength.load(std::memory_order_acquire); }
  // Frames BufferCB received but could not keep: the queue was full, or
  // there was no memory for them. Any thread.
  uint64_t FramesDropped() const { return dropped.load(std::memory_order_acquire); }

  // Rung after every frame BufferCB keeps (or drops from a full queue),
  // besides the frame event; null for none. Any thread; the bell must outlive
  // its attachment.
  void SetBell(FrameBell* bell) { this->bell.store(bell, std::memory_order_release); }

  // How many samples BufferCB has received so far (the sequence number of the
  // latest). Any thread.
  uint64_t SamplesReceived() const { return received.load(std::memory_order_acquire); }

  // One wait over a set of engines: each frame signals `event` (another
  // callback's frame event) as well as this one's, until StopWakingOther. Only
  // the holder of the engine's turn calls these, so one waiter at a time.
  // Seen by BufferCB before any frame published after it returns.
  void WakeAlso(HANDLE event);
  // Returns at once: a BufferCB that read the event before may still be
  // signalling it, which is why a callback's destructor waits for every such
  // signal in the process before it closes its own event. So the waiter never
  // waits here for a streaming thread that its own wake-up put aside.
  void StopWakingOther();

 private:
  struct Record {
    ISampleMemory* memory = nullptr;  // owned reference, or null
    double sampleTime = 0.0;
    double hostTime = 0.0;
    uint64_t sequence = 0;
  };
  static constexpr unsigned kFresh = 4;  // beside an index 0..2 in `shared`

  template <class T, class... Args>
  friend ComPtr<T> orvel::MakeCom(Args&&... args);
  SampleGrabberCallback();
  ~SampleGrabberCallback() override;

  // Fills `record` with a new reference's frame (its old memory released).
  static void Fill(Record& record, ISampleMemory* memory, double sampleTime, double hostTime, uint64_t sequence);
  static DeliveredFrame Take(Record& record);
  void Keep(ISampleMemory* memory, double sampleTime, double hostTime, uint64_t sequence);
  void Enqueue(ISampleMemory* memory, double sampleTime, double hostTime, uint64_t sequence);
  void Signal();

  Record records[3];
  unsigned filling = 0;                  // streaming thread's record
  std::atomic<unsigned> shared{1};       // index, | kFresh when not yet taken
  unsigned reading = 2;                  // script thread's record, always empty
  std::atomic<uint64_t> received{0};
  std::atomic<HANDLE> alsoWake{nullptr};
  std::atomic<uint64_t> dropped{0};
  // The queue: `queueLength` records; the consumer's count of frames taken
  // and the producer's count of frames put, each written by its own side.
  std::atomic<size_t> queueLength{0};  // set before the queue's first use, after `queue`
  std::unique_ptr<Record[]> queue;
  std::atomic<uint64_t> queueTaken{0};
  std::atomic<uint64_t> queuePut{0};
  std::atomic<FrameBell*> bell{nullptr};
  HANDLE frameEvent = nullptr;
};

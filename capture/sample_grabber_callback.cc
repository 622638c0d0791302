#include "capture/sample_grabber_callback.h"

#include <chrono>
#include <new>
#include <thread>

#include "capture/video_capture.h"

namespace {

// BufferCB calls between reading another callback's event and the end of
// their SetEvent on it, across the process. Counted in one place because the
// owner of an event cannot know which callbacks were told to signal it.
std::atomic<int> othersBeingSignalled{0};

// How long a destructor waits for those calls: a SetEvent each. A count
// that never falls (a process forked while one was under way) leaves the
// event open instead.
constexpr std::chrono::seconds kSignalsEndWithin{1};

}  // namespace

ComPtr<SampleGrabberCallback> SampleGrabberCallback::Create() {
  ComPtr<SampleGrabberCallback> callback = orvel::MakeCom<SampleGrabberCallback>();
  if (!callback) throw std::bad_alloc();
  if (!callback->frameEvent)
    throw IVideoCapture::Exception("SampleGrabberCallback::ctor - Could not create an event for synchronization");
  return callback;
}

SampleGrabberCallback::SampleGrabberCallback() : frameEvent(CreateEventA(nullptr, FALSE, FALSE, "")) {}

SampleGrabberCallback::~SampleGrabberCallback() {
  for (Record& record : records)
    if (record.memory) record.memory->Release();
  for (size_t i = 0; i < queueLength.load(std::memory_order_acquire); ++i)
    if (queue[i].memory) queue[i].memory->Release();
  // A set's wait may have ended while another engine's streaming thread was
  // signalling this event (StopWakingOther does not wait): that call ends first.
  const auto until = std::chrono::steady_clock::now() + kSignalsEndWithin;
  while (othersBeingSignalled.load(std::memory_order_seq_cst) > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  if (frameEvent && othersBeingSignalled.load(std::memory_order_seq_cst) == 0) CloseHandle(frameEvent);
}

HRESULT STDMETHODCALLTYPE SampleGrabberCallback::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE SampleGrabberCallback::BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) {
  // First, so the stamp says when the sample arrived, not when it was kept.
  const double hostTime = orvel::HostTimeSeconds();
  const uint64_t sequence = received.fetch_add(1, std::memory_order_acq_rel) + 1;
  ISampleMemory* memory = nullptr;
  // Without a reference the bytes could be reused under the reader: drop the
  // frame rather than publish memory nobody keeps alive.
  if (FAILED(AcquireSampleMemory(pBuffer, BufferLen, &memory)) || !memory) {
    dropped.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
  }
  if (queueLength.load(std::memory_order_acquire) > 0)
    Enqueue(memory, SampleTime, hostTime, sequence);
  else
    Keep(memory, SampleTime, hostTime, sequence);
  return S_OK;
}

void SampleGrabberCallback::Fill(Record& record, ISampleMemory* memory, double sampleTime, double hostTime,
                                 uint64_t sequence) {
  if (record.memory) record.memory->Release();
  record.memory = memory;
  record.sampleTime = sampleTime;
  record.hostTime = hostTime;
  record.sequence = sequence;
}

DeliveredFrame SampleGrabberCallback::Take(Record& record) {
  DeliveredFrame frame;
  frame.memory = ComPtr<ISampleMemory>::Attach(record.memory);
  frame.sampleTime = record.sampleTime;
  frame.hostTime = record.hostTime;
  frame.sequence = record.sequence;
  record.memory = nullptr;
  return frame;
}

void SampleGrabberCallback::Signal() {
  SetEvent(frameEvent);
  // Outside a set's wait, one load. Inside, counted before the read that
  // counts, so that a destructor which finds no count finds no call that
  // could still hold its event (every set's wait cleared it first).
  if (alsoWake.load(std::memory_order_seq_cst)) {
    othersBeingSignalled.fetch_add(1, std::memory_order_seq_cst);
    if (HANDLE other = alsoWake.load(std::memory_order_seq_cst)) SetEvent(other);
    othersBeingSignalled.fetch_sub(1, std::memory_order_release);
  }
  if (FrameBell* waiter = bell.load(std::memory_order_acquire)) waiter->Ring();
}

void SampleGrabberCallback::Keep(ISampleMemory* memory, double sampleTime, double hostTime, uint64_t sequence) {
  Fill(records[filling], memory, sampleTime, hostTime, sequence);
  // Sequentially consistent with WakeAlso: a set's waiter that registered
  // and then found no fresh frame is signalled below.
  filling = shared.exchange(filling | kFresh, std::memory_order_seq_cst) & ~kFresh;
  // Back comes either the script's emptied record or a frame it never took,
  // now superseded: give that one back to the source at once.
  Record& superseded = records[filling];
  if (superseded.memory) {
    superseded.memory->Release();
    superseded.memory = nullptr;
  }
  Signal();
}

void SampleGrabberCallback::Enqueue(ISampleMemory* memory, double sampleTime, double hostTime, uint64_t sequence) {
  const size_t length = queueLength.load(std::memory_order_relaxed);
  const uint64_t put = queuePut.load(std::memory_order_relaxed);
  // Acquire: the consumer has moved the frames it took out of their records.
  if (put - queueTaken.load(std::memory_order_acquire) >= length) {
    memory->Release();
    dropped.fetch_add(1, std::memory_order_acq_rel);
    Signal();
    return;
  }
  Fill(queue[put % length], memory, sampleTime, hostTime, sequence);
  queuePut.store(put + 1, std::memory_order_seq_cst);  // as Keep's exchange
  Signal();
}

void SampleGrabberCallback::WakeAlso(HANDLE event) {
  alsoWake.store(event, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void SampleGrabberCallback::StopWakingOther() { alsoWake.store(nullptr, std::memory_order_seq_cst); }

DeliveredFrame SampleGrabberCallback::TakeLatestFrame() {
  if (const size_t length = queueLength.load(std::memory_order_relaxed)) {
    const uint64_t taken = queueTaken.load(std::memory_order_relaxed);
    if (queuePut.load(std::memory_order_acquire) == taken) return DeliveredFrame();
    DeliveredFrame frame = Take(queue[taken % length]);
    queueTaken.store(taken + 1, std::memory_order_release);
    return frame;
  }
  // Only this thread clears kFresh, so a fresh record seen here stays fresh
  // until the exchange below takes it.
  if (!(shared.load(std::memory_order_acquire) & kFresh)) return DeliveredFrame();
  reading = shared.exchange(reading, std::memory_order_acq_rel) & ~kFresh;
  return Take(records[reading]);
}

bool SampleGrabberCallback::HasFrame() const {
  if (queueLength.load(std::memory_order_acquire) > 0)
    return queuePut.load(std::memory_order_acquire) != queueTaken.load(std::memory_order_acquire);
  return (shared.load(std::memory_order_acquire) & kFresh) != 0;
}

void SampleGrabberCallback::ForgetFrames() {
  while (TakeLatestFrame()) {
  }
}

bool SampleGrabberCallback::SetQueueLength(size_t length) {
  ForgetFrames();
  std::unique_ptr<Record[]> ring;
  if (length > 0) {
    ring.reset(new (std::nothrow) Record[length]);
    if (!ring) return false;
  }
  // Whatever the newest-frame slots hold is given back, so that no frame of
  // either kind is left behind for a later wait.
  for (Record& record : records) {
    if (record.memory) record.memory->Release();
    record.memory = nullptr;
  }
  shared.store(shared.load(std::memory_order_relaxed) & ~kFresh, std::memory_order_release);
  queueLength.store(0, std::memory_order_release);
  queue = std::move(ring);
  queueTaken.store(0, std::memory_order_relaxed);
  queuePut.store(0, std::memory_order_relaxed);
  queueLength.store(length, std::memory_order_release);
  return true;
}

// A camera's pw_stream: PipeWire's buffers into the graph.
#include <linux/futex.h>
#include <poll.h>
#include <spa/buffer/meta.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/emulation/com/wait_help.h"
#include "platform/video_sources/pipewire/pipewire_stream.h"

namespace standin {

// Our own mapping of a buffer's shared pages: PipeWire unmaps its own when the
// buffer goes (a renegotiation, the stream's end, the camera's loss), and a
// frame must outlive all three. Held by the frames in it.
struct BufferMapping {
  ~BufferMapping() {
    if (map) munmap(map, length);
  }
  void* map = nullptr;
  size_t length = 0;
};

// One buffer of the camera's.
struct BufferRecord {
  pw_buffer* buffer = nullptr;
  bool present = true;  // still the stream's; false once removed (changed under both locks)
  // Under the stream's `mutex`:
  bool held = false;    // by a frame, not yet given back
  uint64_t holdNumber = 0;  // one more at each hold: a frame's own, or one detached
  uint64_t heldSince = 0;   // the arrival that it was held at
  std::shared_ptr<BufferMapping> mapping;  // null: its frames are copied
  const uint8_t* data = nullptr;  // the buffer's first byte in `mapping`
  uint32_t maxsize = 0;
  BufferRecord* nextReturn = nullptr;  // in ReturnedBuffers
};

// What the data thread hands to the thread that delivers: the buffers it
// dequeued, in order, each with the stream's buffer generation when it was
// dequeued. One writer (the data thread), one reader at a time (the holder
// of the stream's `delivering`), no lock on the writer's side: the data
// thread never waits for a reader.
class ArrivedBuffers {
 public:
  struct Arrival {
    pw_buffer* buffer;
    uint32_t generation;
  };
  // PipeWire gives a stream at most 64 buffers, and each is here at most once.
  static constexpr size_t kSlots = 64;
  bool Push(Arrival arrival) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kSlots) return false;
    slots_[tail % kSlots] = arrival;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  bool Empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
  bool Pop(Arrival* arrival) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    *arrival = slots_[head % kSlots];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  Arrival slots_[kSlots] = {};
  std::atomic<size_t> head_{0}, tail_{0};
};

// Buffers given back, on their way to the data thread, which alone queues
// buffers to the stream: any thread pushes, the data thread takes them all at
// once. Lock-free (a stack that is only pushed to and taken whole has no ABA).
class ReturnedBuffers {
 public:
  void Push(BufferRecord* record) {
    BufferRecord* head = head_.load(std::memory_order_relaxed);
    do {
      record->nextReturn = head;
    } while (!head_.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
  }
  BufferRecord* TakeAll() { return head_.exchange(nullptr, std::memory_order_acquire); }
  bool Pending() const { return head_.load(std::memory_order_relaxed) != nullptr; }

 private:
  std::atomic<BufferRecord*> head_{nullptr};
};

// One pw_stream and its buffers, shared with the frames that hold some of them,
// and its callbacks' target: it outlives its PipeWireStream when frames still
// hold buffers at Stop, and is destroyed once they are back.
//
// Threads. The process callback, on PipeWire's real-time data thread (which
// every stream of the process shares), only queues back the buffers given
// back since, dequeues what came into `arrived` and wakes the thread that
// checks, copies or repacks and delivers the frames: a thread waiting for
// the frame event that this stream sets, when one waits (wait_help.h; it
// saves a wake-up a frame), else the delivery thread, ours. A buffer is
// given back (by the delivering thread after a copy, by whatever thread lets go
// of a frame) into `returns`, which the next process callback queues, or, when
// the camera may run short before it comes, a signal to an event on the data
// loop that queues it at once: the data thread is the one writer of the
// stream's queue.
// (The camera takes its buffers in turn, and one whose turn comes while we
// have not queued it back is busy: the camera writes no frame at that tick.
// Queued a cycle late, a buffer kept until just before its turn misses it.) The other
// callbacks run on the loop thread, with the loop's lock held. Once the
// capture stops, the delivery thread ends and the data thread queues straight
// back whatever still comes, until the stream is destroyed.
struct StreamBuffers final : WaitHelper {
  ~StreamBuffers() override;
  uint32_t Ticket() const override { return pokes.load(); }
  bool Help(uint32_t ticket, Clock::time_point deadline) override;
  void Poke() override;
  static void OnProcess(void* data);
  static void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
  static void OnAddBuffer(void* data, pw_buffer* buffer);
  static void OnRemoveBuffer(void* data, pw_buffer* buffer);
  // With the loop's lock held, before the stream connects: the event on the
  // data loop and the delivery thread; false when either cannot be had.
  bool StartDelivery();
  // On the loop thread: destroys the stream. Frames still held keep their
  // mapping; after `force`, in memory of their own, their buffers given back.
  void Destroy(bool force);
  // With the loop's lock held, once the stream is retired: ends the delivery
  // thread (the data thread queues what comes straight back from now on) and
  // gives back what it had not handled.
  void EndDelivery();
  // Any thread while the stream lives, with `mutex` held: `record`'s buffer
  // back to the camera. Queued at the next process callback while the camera
  // has buffers enough to fill until then; at once (a wake of the data
  // thread) when it may have none, when the buffer is `late` for its turn, or
  // when no delivery thread is there to see that no callback comes.
  void GiveBack(BufferRecord* record, bool late = false);
  // Any thread: the delivery thread has something to do.
  void Wake();
  // With `mutex` held: the data thread queues what was given back, now.
  void SignalReturns();
  // How many buffers frames may hold now, with `mutex` held: never so many
  // that the camera is left without one to fill while others are on their way.
  int HoldLimit() const;

  const PipeWireCameras* pipewire = nullptr;  // the process's whose stream it is
  pw_thread_loop* loop = nullptr;
  pw_loop* dataLoop = nullptr;
  std::string serial;  // its camera's
  std::shared_ptr<PipeWireConnection> connection;  // its core outlives the stream
  spa_hook listener{};
  std::chrono::steady_clock::time_point retiredAt;
  pw_stream* dataStream = nullptr;  // set before it connects; the data thread's
  ArrivedBuffers arrived;
  ReturnedBuffers returns;
  spa_source* returnEvent = nullptr;  // on the data loop; made and destroyed there
  std::atomic<uint32_t> generation{0};  // of the stream's buffers: one more at each removal
  // Buffers dequeued and not yet queued back (in `arrived`, held, copied from
  // or in `returns`): one more at each arrival, one less as each is queued or
  // found gone.
  std::atomic<int> outstanding{0};
  std::atomic<uint64_t> queued{0};  // one more at each look at `returns` on the data thread
  int wake = -1;  // an eventfd
  std::atomic<bool> ending{false};
  std::thread delivery;
  std::weak_ptr<WaitHelper> self;  // set when made
  // Threads in Help; a futex word, one more at each Poke; how many sleep on it.
  std::atomic<int> helpers{0};
  std::atomic<uint32_t> pokes{0};
  std::atomic<int> sleepers{0};
  // Held by whichever thread delivers (the delivery thread, a helper) while
  // it takes from `arrived` and handles what it took; taken before any other
  // lock of the stream.
  std::mutex delivering;
  // Held by the delivering thread while it handles a buffer; guards `owner`,
  // which the loop's lock guards too (the loop thread's callbacks read it).
  std::mutex processing;
  PipeWireStream* owner = nullptr;  // null once retired
  // The delivering thread's while it reads a buffer, the loop thread's while it
  // removes one.
  std::mutex reading;
  // The data thread's and the loop thread's, never another's: the stream's
  // queue and the records' `present`.
  std::mutex queueing;
  bool closing = false;  // under `queueing`: the stream is going; queue straight back
  bool direct = false;   // under `queueing`: retired, no delivery; queue straight back
  std::mutex mutex;  // guards everything below; never taken on the data thread
  pw_stream* stream = nullptr;  // null once destroyed
  int held = 0;
  bool retiring = false;
  uint64_t arrivals = 0;  // buffers handled; changed under `delivering` only
  std::map<pw_buffer*, std::shared_ptr<BufferRecord>> records;
  // Removed ones, kept while `returns` may still point to them.
  std::vector<std::shared_ptr<BufferRecord>> removed;

 private:
  static void OnReturns(void* data, uint64_t count);
  static int AddReturnEvent(spa_loop*, bool, uint32_t, const void*, size_t, void* data);
  static int RemoveReturnEvent(spa_loop*, bool, uint32_t, const void*, size_t, void* data);
  // With `queueing` held.
  void QueueReturns();
  // The delivery thread's loop.
  void Deliver();
  // Delivers what has arrived, in order, one thread at a time; true when it
  // handled any. A helper that finds another thread at it leaves it to the
  // delivery thread.
  bool DeliverArrived(bool helper);
  void Handle(ArrivedBuffers::Arrival arrival);
  // On the delivering thread, before each frame: buffers that frames have held
  // while DetachAfter() more came go back to the camera, the frames' bytes
  // moved into memory of their own first. However long a script keeps a
  // view, sleeps or converts, each buffer is back before the camera's turn
  // to fill it comes again.
  void DetachLongHeld();
  // With `mutex` held. A camera with N buffers takes each again N frames
  // after it filled it: one held while N - 2 more came goes back a frame's
  // time before that turn (time for its copy and its queueing), and never
  // later than after four, so that a script that keeps views costs the
  // camera no frame whatever the count.
  uint64_t DetachAfter() const;
  static constexpr uint64_t kDetachAfter = 4;
};

namespace {

// How long a stream may outlive its capture because a frame holds one of its
// buffers; after that the frame moves into memory of its own.
constexpr auto kRetireLimit = std::chrono::seconds(1);

// The streams whose capture has stopped, until no frame holds their buffers:
// destroyed on the loop thread when their last frame goes, or at the limit.
// Used with the loop's lock held (Signal: any thread).
class Retirement {
 public:
  // One loop per process. A forked child's first makes one of its own, and
  // the parent's, with the streams it kept, stays as it was.
  static Retirement& Of(pw_thread_loop* loop) {
    static std::atomic<Retirement*> current{nullptr};
    Retirement* retirement = current.load(std::memory_order_acquire);
    if (!retirement || retirement->loop_ != loop) {
      retirement = new Retirement(loop);
      current.store(retirement, std::memory_order_release);
    }
    return *retirement;
  }
  void Add(std::shared_ptr<StreamBuffers> buffers) {
    streams_.push_back(std::move(buffers));
    timespec value{0, 250 * 1000 * 1000}, interval{0, 250 * 1000 * 1000};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &value, &interval, false);
    Signal();
  }
  void Signal() { pw_loop_signal_event(pw_thread_loop_get_loop(loop_), event_); }
  // Destroys at once the retired streams of the camera `serial`: a camera
  // streams in one format at a time, and a new capture may want another.
  void Evict(const std::string& serial) {
    for (auto it = streams_.begin(); it != streams_.end();) {
      if ((*it)->serial != serial) {
        ++it;
        continue;
      }
      (*it)->Destroy(true);
      it = streams_.erase(it);
    }
  }

 private:
  explicit Retirement(pw_thread_loop* loop) : loop_(loop) {
    event_ = pw_loop_add_event(pw_thread_loop_get_loop(loop), OnEvent, this);
    timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop), OnTimer, this);
  }
  static void OnEvent(void* data, uint64_t) { static_cast<Retirement*>(data)->Sweep(); }
  static void OnTimer(void* data, uint64_t) { static_cast<Retirement*>(data)->Sweep(); }
  void Sweep() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = streams_.begin(); it != streams_.end();) {
      StreamBuffers& buffers = **it;
      int held;
      {
        std::lock_guard<std::mutex> lock(buffers.mutex);
        held = buffers.held;
      }
      if (held == 0 || now - buffers.retiredAt > kRetireLimit) {
        buffers.Destroy(held > 0);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
    if (streams_.empty()) {
      timespec never{0, 0};
      pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &never, nullptr, false);
    }
  }

  pw_thread_loop* loop_;
  spa_source* event_ = nullptr;
  spa_source* timer_ = nullptr;
  std::vector<std::shared_ptr<StreamBuffers>> streams_;
};

// A frame in one of the camera's buffers; its last Release gives the buffer
// back to the stream, if the stream still has it and it was not given back
// already, the frame's bytes moved into memory of their own.
class HeldFrame final : public orvel::ComObject<ISampleMemory> {
 public:
  // `holdNumber`: the record's, when the frame took its buffer.
  HeldFrame(std::shared_ptr<StreamBuffers> buffers, std::shared_ptr<BufferRecord> record,
            std::shared_ptr<BufferMapping> mapping, uint64_t holdNumber, const BYTE* data, long length)
      : buffers_(std::move(buffers)),
        record_(std::move(record)),
        mapping_(std::move(mapping)),
        holdNumber_(holdNumber),
        data_(data),
        length_(length) {}
  ~HeldFrame() { GiveBack(); }

  const BYTE* STDMETHODCALLTYPE Data() override { return data_; }
  long STDMETHODCALLTYPE Length() override { return length_; }

 private:
  void GiveBack() {
    // A forked child's copy of the parent's frame: its threads and locks are not ours.
    if (buffers_->pipewire->Inherited()) return;
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(buffers_->mutex);
      if (!record_->held || record_->holdNumber != holdNumber_) return;  // detached
      record_->held = false;
      last = --buffers_->held == 0 && buffers_->retiring;
      buffers_->GiveBack(record_.get());
    }
    if (last) Retirement::Of(buffers_->loop).Signal();
  }

  std::shared_ptr<StreamBuffers> buffers_;
  std::shared_ptr<BufferRecord> record_;
  std::shared_ptr<BufferMapping> mapping_;  // the frame's bytes
  uint64_t holdNumber_;
  const BYTE* data_;
  long length_;
};

// Replaces the pages under a held frame's mapping with a private copy of the
// same bytes, at the same address: its readers see no change.
bool DetachIntoCopy(BufferMapping* mapping) {
  if (!mapping || !mapping->map) return false;
  void* copy = mmap(nullptr, mapping->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (copy == MAP_FAILED) return false;
  std::memcpy(copy, mapping->map, mapping->length);
  if (mremap(copy, mapping->length, mapping->length, MREMAP_MAYMOVE | MREMAP_FIXED, mapping->map) == MAP_FAILED) {
    munmap(copy, mapping->length);
    return false;
  }
  return true;
}

// A second mapping of the shared pages of `buffer` (PipeWire maps a link's
// buffers shared, one memfd for all of them) into `record`; false, leaving it
// without one, for memory that is not shared (its frames are copied).
bool MapAgain(pw_buffer* buffer, BufferRecord* record) {
  record->mapping.reset();
  record->data = nullptr;
  record->maxsize = 0;
  const spa_data& d = buffer->buffer->datas[0];
  if (buffer->buffer->n_datas == 0 || !d.data || d.maxsize == 0) return false;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t at = reinterpret_cast<uintptr_t>(d.data);
  const uintptr_t start = at & ~(page - 1);
  const size_t length = static_cast<size_t>((at - start + d.maxsize + page - 1) & ~(page - 1));
  auto mapping = std::shared_ptr<BufferMapping>(new (std::nothrow) BufferMapping);
  if (!mapping) return false;
  void* map = mremap(reinterpret_cast<void*>(start), 0, length, MREMAP_MAYMOVE);
  if (map == MAP_FAILED) return false;
  mapping->map = map;
  mapping->length = length;
  record->mapping = std::move(mapping);
  record->data = static_cast<const uint8_t*>(map) + (at - start);
  record->maxsize = d.maxsize;
  return true;
}

}  // namespace

StreamBuffers::~StreamBuffers() {
  if (delivery.joinable()) {
    ending.store(true);
    Wake();
    // Only a forked child's copy could end on its own thread; none does.
    if (delivery.get_id() == std::this_thread::get_id()) {
      delivery.detach();
    } else {
      delivery.join();
    }
  }
  if (wake >= 0) close(wake);
}

void StreamBuffers::Wake() {
  const uint64_t one = 1;
  // Full (it never is): the thread is awake anyway.
  if (wake >= 0 && write(wake, &one, sizeof one) < 0) return;
}

int StreamBuffers::HoldLimit() const {
  // Three stay the camera's: one to fill, one on its way here, one on its way back.
  return std::min<int>(kMaxHeldBuffers, static_cast<int>(records.size()) - 3);
}

void StreamBuffers::GiveBack(BufferRecord* record, bool late) {
  // (`mutex` held: the stream, and so the event, are there while it is.)
  if (!record->present || !stream) {
    outstanding.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  returns.Push(record);
  // The next process callback queues it before that cycle hands a buffer
  // back to the camera, so waiting for it costs the camera nothing while
  // that callback is sure to come: while the camera, besides the one it
  // fills, has one on its way here and one on its way back. Else now: no
  // callback comes while the camera has nothing to fill.
  const int cameraHas = static_cast<int>(records.size()) - outstanding.load(std::memory_order_relaxed);
  if (late || retiring || cameraHas < 3) SignalReturns();
}

void StreamBuffers::SignalReturns() {
  if (returnEvent) pw_loop_signal_event(dataLoop, returnEvent);
}

int StreamBuffers::AddReturnEvent(spa_loop*, bool, uint32_t, const void*, size_t, void* data) {
  auto* self = static_cast<StreamBuffers*>(data);
  self->returnEvent = pw_loop_add_event(self->dataLoop, OnReturns, self);
  return 0;
}

int StreamBuffers::RemoveReturnEvent(spa_loop*, bool, uint32_t, const void*, size_t, void* data) {
  auto* self = static_cast<StreamBuffers*>(data);
  if (self->returnEvent) pw_loop_destroy_source(self->dataLoop, self->returnEvent);
  self->returnEvent = nullptr;
  return 0;
}

void StreamBuffers::OnReturns(void* data, uint64_t) {
  auto* self = static_cast<StreamBuffers*>(data);
  std::lock_guard<std::mutex> lock(self->queueing);
  self->QueueReturns();
}

void StreamBuffers::QueueReturns() {
  queued.fetch_add(1, std::memory_order_relaxed);
  for (BufferRecord* record = returns.TakeAll(); record;) {
    BufferRecord* next = record->nextReturn;
    if (record->present && !closing) pw_stream_queue_buffer(dataStream, record->buffer);
    outstanding.fetch_sub(1, std::memory_order_relaxed);
    record = next;
  }
}

bool StreamBuffers::StartDelivery() {
  if (!dataLoop) return false;
  // Sources of the data loop are made on its thread; the loop's lock keeps
  // this invoke the only one from outside that thread.
  pw_loop_invoke(dataLoop, AddReturnEvent, 0, nullptr, 0, true, this);
  if (!returnEvent) return false;
  wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return false;
  try {
    delivery = std::thread(&StreamBuffers::Deliver, this);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void StreamBuffers::Deliver() {
  // Woken by every arrival it is to deliver (with a thread waiting for each
  // frame, which delivers it, seldom); else, four times a second, it checks
  // that no given back buffer has waited since the last look for a callback
  // that does not come. (Only one the camera can do without waits: it is
  // queued at once when the camera may run short.)
  const int timeoutMs = 250;
  uint64_t lastQueued = queued.load();
  while (!ending.load()) {
    pollfd ready{wake, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) == 0) {
      const uint64_t now = queued.load();
      std::lock_guard<std::mutex> lock(mutex);
      if (stream && returns.Pending() && now == lastQueued) SignalReturns();
      lastQueued = now;
      continue;
    }
    uint64_t count;
    if (read(wake, &count, sizeof count) < 0) {
      // Another read took it.
    }
    DeliverArrived(false);
  }
}

bool StreamBuffers::DeliverArrived(bool helper) {
  if (arrived.Empty()) return false;
  std::unique_lock<std::mutex> lock(delivering, std::defer_lock);
  if (!helper) {
    lock.lock();
  } else if (!lock.try_lock()) {
    // The delivery thread is at it; it looks again once woken.
    Wake();
    return false;
  }
  HelpingScope scope(self);
  bool any = false;
  ArrivedBuffers::Arrival arrival;
  while (arrived.Pop(&arrival)) {
    Handle(arrival);
    any = true;
  }
  return any;
}

void StreamBuffers::Poke() {
  pokes.fetch_add(1);
  if (sleepers.load() > 0) syscall(SYS_futex, &pokes, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool StreamBuffers::Help(uint32_t ticket, Clock::time_point deadline) {
  // A forked child's copy has no data thread to wake it.
  if (pipewire->Inherited() || ending.load()) return false;
  // Registered before the first look, as the data thread pushes before it
  // looks for helpers: one of the two sees the other.
  helpers.fetch_add(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  bool worked = DeliverArrived(true);
  while (!worked && pokes.load() == ticket && !ending.load()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::min<Clock::duration>(deadline - now, std::chrono::seconds(1)));
    timespec limit{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    sleepers.fetch_add(1);
    syscall(SYS_futex, &pokes, FUTEX_WAIT_PRIVATE, ticket, &limit, nullptr, 0);
    sleepers.fetch_sub(1);
    worked = DeliverArrived(true);
  }
  helpers.fetch_sub(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // What came while the data thread still counted this helper is this
  // helper's to deliver (or, should another thread be at it, to hand on).
  DeliverArrived(true);
  return true;
}

void StreamBuffers::Handle(ArrivedBuffers::Arrival arrival) {
  // The buffer is read only while the loop thread cannot remove it, and only
  // if it was not removed (and its address given to another) since it came.
  std::lock_guard<std::mutex> reader(reading);
  std::shared_ptr<BufferRecord> record;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = records.find(arrival.buffer);
    if (found != records.end() && arrival.generation == generation.load()) record = found->second;
  }
  if (!record) {
    outstanding.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  ++arrivals;
  DetachLongHeld();
  std::lock_guard<std::mutex> lock(processing);
  if (owner) {
    owner->Process(*this, record);
  } else {
    // Retired: straight back to the camera.
    std::lock_guard<std::mutex> back(mutex);
    GiveBack(record.get());
  }
}

void StreamBuffers::EndDelivery() {
  {
    std::lock_guard<std::mutex> lock(queueing);
    direct = true;
  }
  if (delivery.joinable()) {
    ending.store(true);
    Wake();
    delivery.join();
  }
  Poke();  // a helper waits as it would without one from now on
  std::lock_guard<std::mutex> delivered(delivering);
  std::lock_guard<std::mutex> lock(mutex);
  ArrivedBuffers::Arrival arrival;
  while (arrived.Pop(&arrival)) {
    auto found = records.find(arrival.buffer);
    if (found != records.end() && arrival.generation == generation.load()) {
      GiveBack(found->second.get());
    } else {
      outstanding.fetch_sub(1, std::memory_order_relaxed);
    }
  }
}

uint64_t StreamBuffers::DetachAfter() const {
  const uint64_t count = records.size();
  return std::max<uint64_t>(1, std::min<uint64_t>(kDetachAfter, count > 2 ? count - 2 : 1));
}

void StreamBuffers::DetachLongHeld() {
  std::lock_guard<std::mutex> lock(mutex);
  if (held == 0 || !stream) return;
  for (auto& entry : records) {
    BufferRecord& record = *entry.second;
    if (!record.held || !record.present || arrivals - record.heldSince < DetachAfter()) continue;
    // Its frames keep their bytes in the old mapping, made private; later
    // frames in the buffer come in a new one.
    if (!DetachIntoCopy(record.mapping.get())) continue;
    PipeWireCameras::CountCopiedFrame();
    record.held = false;
    ++record.holdNumber;
    --held;
    MapAgain(record.buffer, &record);
    GiveBack(&record, /*late=*/true);
  }
}

void StreamBuffers::Destroy(bool force) {
  // From here on the loop thread is the one that gives buffers back.
  ending.store(true);
  if (delivery.joinable()) {
    Wake();
    delivery.join();
  }
  Poke();
  pw_stream* doomed = nullptr;
  {
    std::lock_guard<std::mutex> delivered(delivering);
    std::lock_guard<std::mutex> lock(mutex);
    std::lock_guard<std::mutex> queue(queueing);
    doomed = stream;
    if (doomed) {
      // A buffer that a stream takes with it is lost to the camera for good,
      // and the camera keeps its buffers from one consumer to the next.
      QueueReturns();
      ArrivedBuffers::Arrival arrival;
      while (arrived.Pop(&arrival)) {
        if (records.count(arrival.buffer) && arrival.generation == generation.load()) {
          pw_stream_queue_buffer(doomed, arrival.buffer);
        }
      }
      for (auto& entry : records) {
        BufferRecord& record = *entry.second;
        if (force && record.held && record.present && DetachIntoCopy(record.mapping.get())) {
          pw_stream_queue_buffer(doomed, record.buffer);
        }
      }
    }
    closing = true;
    for (auto& entry : records) entry.second->present = false;
    records.clear();
    stream = nullptr;
  }
  if (dataLoop) pw_loop_invoke(dataLoop, RemoveReturnEvent, 0, nullptr, 0, true, this);
  // Waits for the data thread to leave the stream.
  if (doomed) pw_stream_destroy(doomed);
  connection.reset();  // the last stream on a failed connection ends it
}

void StreamBuffers::OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  auto* self = static_cast<StreamBuffers*>(data);
  if (self->owner && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)) {
    self->owner->Lose(EC_DEVICE_LOST, S_OK);
  }
}

void StreamBuffers::OnAddBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<StreamBuffers*>(data);
  // Nothing may throw into PipeWire's loop: a buffer we cannot record is one
  // whose frames are copied, or, with no memory for that either, dropped.
  std::shared_ptr<BufferRecord> record;
  try {
    record = std::make_shared<BufferRecord>();
  } catch (const std::bad_alloc&) {
    return;
  }
  record->buffer = buffer;
  // Ours stays when PipeWire's mapping goes.
  MapAgain(buffer, record.get());
  std::lock_guard<std::mutex> lock(self->mutex);
  try {
    if (self->stream) {
      self->removed.reserve(self->removed.size() + self->records.size() + 1);
      self->records[buffer] = std::move(record);
    }
  } catch (const std::bad_alloc&) {
    // A buffer with no record is never delivered, nor given back: the camera
    // has one buffer fewer.
  }
}

void StreamBuffers::OnRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<StreamBuffers*>(data);
  std::lock_guard<std::mutex> reader(self->reading);
  std::lock_guard<std::mutex> lock(self->mutex);
  std::lock_guard<std::mutex> queue(self->queueing);
  self->generation.fetch_add(1);
  auto found = self->records.find(buffer);
  if (found == self->records.end()) return;
  found->second->present = false;
  self->removed.push_back(std::move(found->second));  // room reserved when it came
  self->records.erase(found);
}

void StreamBuffers::OnProcess(void* data) {
  // The real-time thread: no allocation, no copy, and no lock but one that
  // only the loop thread takes besides, briefly, when buffers come and go.
  auto* self = static_cast<StreamBuffers*>(data);
  std::lock_guard<std::mutex> lock(self->queueing);
  self->QueueReturns();
  const uint32_t generation = self->generation.load();
  bool any = false;
  while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->dataStream)) {
    // Never full: it has a slot for every buffer a stream can have.
    self->outstanding.fetch_add(1, std::memory_order_relaxed);
    if (self->closing || self->direct || !self->arrived.Push({buffer, generation})) {
      self->outstanding.fetch_sub(1, std::memory_order_relaxed);
      pw_stream_queue_buffer(self->dataStream, buffer);
      continue;
    }
    any = true;
  }
  if (!any) return;
  // Pushed before it looks, as a helper registers before it looks.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (self->helpers.load() > 0) {
    self->Poke();
  } else {
    self->Wake();
  }
}

PipeWireStream::PipeWireStream(const PipeWireDevice& device, BaseOutputPin& pin, BaseFilter& filter)
    : CameraStream(pin, filter, /*poolBlocks=*/8), device_(device) {}

PipeWireStream::~PipeWireStream() { Stop(); }

void PipeWireStream::AbandonAfterFork() {
  if (connection_) KeepAbandoned(std::move(connection_));
  if (buffers_) KeepAbandoned(std::move(buffers_));
  connection_.reset();
  buffers_.reset();
  watch_ = 0;
  abandoned_ = true;
  running_.store(false);
}

void PipeWireStream::Start(const CameraMode& mode) {
  Stop();
  CapabilityDescription cap;
  if (!CapabilityOfMode(mode, &cap)) cap = CapabilityDescription();  // only listed modes come here
  fourcc_ = cap.fourcc;
  bits_ = cap.bits;
  width_ = static_cast<uint32_t>(mode.width);
  height_ = static_cast<uint32_t>(mode.height);
  typed_ = cap.bits ? MediaTypeFrameLayout(fourcc_, bits_, width_, height_) : FrameLayout();
  layoutKnown_ = false;
  delivered_ = 0;
  refusedAtStart_ = 0;
  lost_.store(false);
  running_.store(false);
  PipeWireCameras* pipewire = abandoned_ ? nullptr : PipeWireCameras::Get();
  if (!pipewire) {
    Lose(EC_DEVICE_LOST, S_OK);  // the parent's, in a forked child; or no PipeWire
    return;
  }
  pw_thread_loop* loop = pipewire->Loop();
  pw_thread_loop_lock(loop);
  // (Made here, under the lock, before any frame can signal it.)
  Retirement::Of(loop).Evict(device_.serial);
  connection_ = pipewire->Connection();
  const PipeWireNode* node = connection_ ? connection_->FindNode(device_.serial) : nullptr;
  if (node) watch_ = connection_->WatchLoss(node->id, [this] { Lose(EC_DEVICE_LOST, S_OK); });
  if (!watch_) {
    connection_.reset();
    pw_thread_loop_unlock(loop);
    Lose(EC_DEVICE_LOST, S_OK);  // gone since it was listed
    return;
  }
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = StreamBuffers::OnStateChanged;
    e.add_buffer = StreamBuffers::OnAddBuffer;
    e.remove_buffer = StreamBuffers::OnRemoveBuffer;
    e.process = StreamBuffers::OnProcess;
    return e;
  }();
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT,
                                           device_.serial.c_str(), nullptr);
  // When the camera goes, the session manager would link the stream to another
  // one: the capture is of this camera or of none.
  pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
  buffers_ = std::make_shared<StreamBuffers>();
  buffers_->self = buffers_;
  buffers_->pipewire = pipewire;
  buffers_->loop = loop;
  buffers_->connection = connection_;
  buffers_->serial = device_.serial;
  {
    std::lock_guard<std::mutex> processing(buffers_->processing);
    buffers_->owner = this;
  }
  pw_stream* stream = pw_stream_new(connection_->Core(), "Orvel capture", props);
  {
    std::lock_guard<std::mutex> lock(buffers_->mutex);
    buffers_->stream = stream;
  }
  buffers_->dataStream = stream;
  buffers_->dataLoop = pipewire->DataLoop();
  bool started = false;
  if (stream && buffers_->StartDelivery()) {
    pw_stream_add_listener(stream, &buffers_->listener, &events, buffers_.get());
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[] = {FormatOfMode(mode, &builder)};
    started = pw_stream_connect(stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                             PW_STREAM_FLAG_RT_PROCESS),
                                params, 1) == 0;
  }
  if (!started) Lose(EC_ERRORABORT, E_FAIL);
  pw_thread_loop_unlock(loop);
}

void PipeWireStream::Stop() {
  running_.store(false);
  if (!connection_ && !buffers_) return;
  pw_thread_loop* loop = buffers_ ? buffers_->loop : PipeWireCameras::Get()->Loop();
  pw_thread_loop_lock(loop);
  if (watch_) connection_->Unwatch(watch_);
  watch_ = 0;
  lost_.store(true);  // what the stream says while it goes is not news
  if (buffers_) {
    {
      std::lock_guard<std::mutex> processing(buffers_->processing);
      buffers_->owner = nullptr;  // from here on, no callback comes to this object
    }
    {
      std::lock_guard<std::mutex> lock(buffers_->mutex);
      buffers_->retiring = true;
    }
    buffers_->EndDelivery();
    // Destroyed on the loop thread, at once when no frame holds one of its
    // buffers, else when they are back: a stream's end costs its caller nothing.
    buffers_->retiredAt = std::chrono::steady_clock::now();
    Retirement::Of(loop).Add(std::move(buffers_));
  }
  buffers_.reset();
  connection_.reset();
  pw_thread_loop_unlock(loop);
}

void PipeWireStream::Process(StreamBuffers& buffers, const std::shared_ptr<BufferRecord>& record) {
  ComPtr<MediaSample> sample;
  ComPtr<ISampleMemory> undelivered;  // released only once the buffers' lock is
  bool giveBack = true;
  pw_buffer* buffer = record->buffer;
  const spa_buffer* spa = buffer->buffer;
  // After a loss or a failure nothing more is delivered, whatever still comes.
  if (!lost_.load() && Running() && spa->n_datas > 0 && spa->datas[0].chunk) {
    const spa_data& d = spa->datas[0];
    const uint32_t offset = d.chunk->offset, size = d.chunk->size;
    const FrameLayout* layout = LayoutOfStride(d.chunk->stride);
    // A raw frame is read as the layout says and handed on in the media
    // type's length; a compressed one is the chunk's bytes.
    const bool raw = typed_.planeCount > 0;
    const bool repack = layout && !layout->Same();
    const size_t whole = !layout ? 0 : repack ? layout->deviceSpan : layout->typeBytes;
    const long length = static_cast<long>(raw ? typed_.typeBytes : size);
    // The producer's word on where its frame is, checked before any byte is read.
    const bool fits = layout && size > 0 && offset <= d.maxsize && size <= d.maxsize - offset && size >= whole &&
                      size <= static_cast<uint32_t>(LONG_MAX) && typed_.typeBytes <= static_cast<size_t>(LONG_MAX) &&
                      !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
    if (!fits) {
      PipeWireCameras::CountRefusedFrame();
      // Rows that cannot hold the picture, or a start whose first frames all
      // lie about their size: no frame of this mode will come.
      if (!layout || (delivered_ == 0 && ++refusedAtStart_ >= kRefusedAtStart)) {
        Lose(EC_ERRORABORT, VFW_E_INVALIDMEDIATYPE);
      }
    } else {
      bool hold = false;
      std::shared_ptr<BufferMapping> mapping;
      uint64_t holdNumber = 0;
      const BYTE* bytes = nullptr;
      if (raw && !repack) {
        std::lock_guard<std::mutex> lock(buffers.mutex);
        hold = record->present && record->mapping && record->maxsize == d.maxsize &&
               buffers.held < buffers.HoldLimit();
        if (hold) {
          ++buffers.held;
          record->held = true;
          holdNumber = ++record->holdNumber;
          record->heldSince = buffers.arrivals;
          mapping = record->mapping;
          bytes = record->data + offset;
        }
      }
      if (hold) {
        // Zero copy: the frame holds the buffer until its last reference goes.
        ComPtr<ISampleMemory> frame = MakeCom<HeldFrame>(buffers_, record, std::move(mapping), holdNumber, bytes, length);
        if (frame) {
          giveBack = false;
          sample = MakeCom<MediaSample>(std::move(frame), const_cast<BYTE*>(bytes));
          if (!sample) {
            undelivered = std::move(frame);  // its release gives the buffer back
          }
        } else {
          std::lock_guard<std::mutex> lock(buffers.mutex);
          --buffers.held;
          record->held = false;
        }
      } else if (d.data) {
        // Beyond the hold limit, rows to repack, or a compressed frame (which
        // its producer could rewrite while it is read): a copy of our own.
        const uint8_t* from = static_cast<const uint8_t*>(d.data) + offset;
        ComPtr<SampleBlock> block = repack ? pool_.Take(length) : CopyIntoPool(from, length);
        if (block) {
          if (repack) RepackFrame(*layout, from, block->MutableData());
          PipeWireCameras::CountCopiedFrame();
          sample = MakeCom<MediaSample>(std::move(block));
        } else {
          Lose(EC_ERRORABORT, E_OUTOFMEMORY);
        }
      } else {
        PipeWireCameras::CountRefusedFrame();  // memory we cannot read
      }
      if (sample) {
        auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)));
        if (header && header->pts >= 0) {
          REFERENCE_TIME start = static_cast<REFERENCE_TIME>(header->pts / 100);
          REFERENCE_TIME end = start + 1;
          sample->SetTime(&start, &end);
        }
      }
    }
  }
  if (giveBack) {
    // Before the frame goes on: the camera has its buffer back at once.
    std::lock_guard<std::mutex> lock(buffers.mutex);
    buffers.GiveBack(record.get());
  }
  undelivered.Reset();
  if (sample) {
    ++delivered_;
    pin_.Deliver(sample.Get());
  }
}

const FrameLayout* PipeWireStream::LayoutOfStride(int32_t stride) {
  if (typed_.planeCount == 0) return &typed_;  // compressed: as it comes
  if (!layoutKnown_ || stride != layoutStride_) {
    // A camera keeps its stride from frame to frame: worked out when it changes.
    layoutKnown_ = true;
    layoutStride_ = stride;
    // Stride 0: rows with no padding.
    const size_t rows = stride == 0 ? typed_.planes[0].rowBytes : static_cast<size_t>(stride);
    if (stride < 0) {
      layoutFits_ = false;
    } else if (rows == typed_.planes[0].typeStride) {
      // The media type's own rows, whatever its planes' rule of strides.
      layout_ = typed_;
      layoutFits_ = true;
    } else {
      layoutFits_ = FrameLayoutOf(fourcc_, bits_, width_, height_, static_cast<uint32_t>(rows), &layout_);
    }
  }
  return layoutFits_ ? &layout_ : nullptr;
}

void PipeWireStream::Lose(long code, HRESULT hr) {
  if (lost_.exchange(true)) return;
  NotifyGraph(code, hr);
}

}  // namespace standin

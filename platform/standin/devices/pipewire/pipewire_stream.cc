// A camera's pw_stream: PipeWire's buffers into the graph.
#include <poll.h>
#include <spa/buffer/meta.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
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

#include "platform/standin/devices/pipewire/pipewire_stream.h"

namespace standin {

// One buffer of the camera's, mapped by us too for as long as anyone holds a frame
// in it: PipeWire unmaps its own mapping when the buffer goes (a renegotiation,
// the stream's end, the camera's loss), and a frame must outlive all three.
struct BufferRecord {
  ~BufferRecord() {
    if (map) munmap(map, mapLength);
  }
  pw_buffer* buffer = nullptr;
  bool present = true;  // still the stream's; false once removed
  bool held = false;    // by a frame, not yet queued back
  void* map = nullptr;
  size_t mapLength = 0;
  const uint8_t* data = nullptr;  // the buffer's first byte in our mapping
  uint32_t maxsize = 0;
};

// What the data thread hands to our delivery thread: the buffers it
// dequeued, in order. One writer (the data thread), one reader (the delivery
// thread), no lock: the data thread never waits for either.
class ArrivedBuffers {
 public:
  // PipeWire gives a stream at most 64 buffers, and each is here at most once.
  static constexpr size_t kSlots = 64;
  bool Push(pw_buffer* buffer) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kSlots) return false;
    slots_[tail % kSlots] = buffer;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  pw_buffer* Pop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    pw_buffer* buffer = slots_[head % kSlots];
    head_.store(head + 1, std::memory_order_release);
    return buffer;
  }

 private:
  pw_buffer* slots_[kSlots] = {};
  std::atomic<size_t> head_{0}, tail_{0};
};

// One pw_stream and its buffers, shared with the frames that hold some of them,
// and its callbacks' target: it outlives its PipeWireStream when frames still
// hold buffers at Stop, and is destroyed once they are back.
//
// Threads: the process callback, on PipeWire's real-time data thread (which
// every stream of the process shares), only dequeues buffers into `arrived`
// and wakes the delivery thread, ours, which checks, copies or repacks and
// delivers frames and is the one that queues buffers back (the stream's queue
// has one writer); a frame released on any thread leaves its buffer in
// `returned` and wakes it, so the camera has it back at once. The other
// callbacks run on the loop thread, with the loop's lock held.
struct StreamBuffers {
  ~StreamBuffers();
  static void OnProcess(void* data);
  static void OnStateChanged(void* data, pw_stream_state old, pw_stream_state state, const char* error);
  static void OnAddBuffer(void* data, pw_buffer* buffer);
  static void OnRemoveBuffer(void* data, pw_buffer* buffer);
  // Starts the delivery thread; false when it cannot be had.
  bool StartDelivery();
  // On the loop thread: destroys the stream. Frames still held keep their
  // mapping; after `force`, in memory of their own, their buffers given back.
  void Destroy(bool force);
  // Any thread: the delivery thread has something to do.
  void Wake();
  // How many buffers frames may hold now, with `mutex` held: never so many
  // that the camera is left none to fill.
  int HoldLimit() const;

  pw_thread_loop* loop = nullptr;
  std::string serial;  // its camera's
  std::shared_ptr<PipeWireConnection> connection;  // its core outlives the stream
  spa_hook listener{};
  std::chrono::steady_clock::time_point retiredAt;
  pw_stream* dataStream = nullptr;  // the data thread's; set before it connects
  ArrivedBuffers arrived;
  int wake = -1;  // an eventfd
  std::atomic<bool> ending{false};
  std::thread delivery;
  // Held by the delivery thread while it handles a buffer; guards `owner`,
  // which the loop's lock guards too (the loop thread's callbacks read it).
  std::mutex processing;
  PipeWireStream* owner = nullptr;  // null once retired
  std::mutex mutex;  // guards everything below; never taken on the data thread
  pw_stream* stream = nullptr;  // null once destroyed
  int held = 0;
  bool retiring = false;
  std::map<pw_buffer*, std::shared_ptr<BufferRecord>> records;
  std::vector<pw_buffer*> returned;

 private:
  void Deliver();
  void QueueReturned(std::vector<pw_buffer*>* spare);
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
  static Retirement& Of(pw_thread_loop* loop) {
    static Retirement* retirement = new Retirement(loop);  // one loop per process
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
// back to the stream, if the stream still has it.
class HeldFrame final : public CountedSampleMemory<HeldFrame> {
 public:
  HeldFrame(std::shared_ptr<StreamBuffers> buffers, std::shared_ptr<BufferRecord> record, const BYTE* data,
            long length)
      : buffers_(std::move(buffers)), record_(std::move(record)), data_(data), length_(length) {}
  ~HeldFrame() { GiveBack(); }

  const BYTE* STDMETHODCALLTYPE Data() override { return data_; }
  long STDMETHODCALLTYPE Length() override { return length_; }

 private:
  void GiveBack() {
    // A forked child's copy: the parent's threads and locks are not ours.
    if (PipeWireForgotten()) return;
    bool last = false, back = false;
    {
      std::lock_guard<std::mutex> lock(buffers_->mutex);
      // (Room reserved: a release allocates nothing.)
      back = record_->present && buffers_->stream;
      if (back) buffers_->returned.push_back(record_->buffer);
      record_->held = false;
      last = --buffers_->held == 0 && buffers_->retiring;
    }
    if (back) buffers_->Wake();
    if (last) Retirement::Of(buffers_->loop).Signal();
  }

  std::shared_ptr<StreamBuffers> buffers_;
  std::shared_ptr<BufferRecord> record_;
  const BYTE* data_;
  long length_;
};

// Replaces the pages under a held frame's mapping with a private copy of the
// same bytes, at the same address: its readers see no change.
bool DetachIntoCopy(BufferRecord* record) {
  if (!record->map) return false;
  void* copy = mmap(nullptr, record->mapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                    -1, 0);
  if (copy == MAP_FAILED) return false;
  std::memcpy(copy, record->map, record->mapLength);
  if (mremap(copy, record->mapLength, record->mapLength, MREMAP_MAYMOVE | MREMAP_FIXED, record->map) == MAP_FAILED) {
    munmap(copy, record->mapLength);
    return false;
  }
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
  return std::min<int>(kMaxHeldBuffers, static_cast<int>(records.size()) - 1);
}

bool StreamBuffers::StartDelivery() {
  wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return false;
  try {
    returned.reserve(ArrivedBuffers::kSlots);
    delivery = std::thread(&StreamBuffers::Deliver, this);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void StreamBuffers::QueueReturned(std::vector<pw_buffer*>* spare) {
  std::lock_guard<std::mutex> lock(mutex);
  if (returned.empty()) return;
  returned.swap(*spare);
  if (stream) {
    for (pw_buffer* buffer : *spare) pw_stream_queue_buffer(stream, buffer);
  }
  spare->clear();
}

void StreamBuffers::Deliver() {
  std::vector<pw_buffer*> spare;
  spare.reserve(ArrivedBuffers::kSlots);
  while (!ending.load()) {
    // Bounded, though every arrival and release writes to `wake`.
    pollfd ready{wake, POLLIN, 0};
    poll(&ready, 1, 250);
    uint64_t count;
    if (read(wake, &count, sizeof count) < 0) {
      // Nothing was written: a timeout.
    }
    QueueReturned(&spare);
    while (pw_buffer* buffer = arrived.Pop()) {
      {
        std::lock_guard<std::mutex> lock(processing);
        if (owner) {
          owner->Process(*this, buffer);
        } else {
          // Retired: straight back to the camera.
          std::lock_guard<std::mutex> streamLock(mutex);
          if (stream) pw_stream_queue_buffer(stream, buffer);
        }
      }
      // A delivery may have released an older frame.
      QueueReturned(&spare);
    }
  }
}

void StreamBuffers::Destroy(bool force) {
  // From here on the loop thread is the one that queues buffers back.
  if (delivery.joinable()) {
    ending.store(true);
    Wake();
    delivery.join();
  }
  pw_stream* doomed = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    doomed = stream;
    if (doomed) {
      for (pw_buffer* buffer : returned) pw_stream_queue_buffer(doomed, buffer);
      while (pw_buffer* buffer = arrived.Pop()) pw_stream_queue_buffer(doomed, buffer);
      // A buffer that a stream takes with it is lost to the camera for good,
      // and the camera keeps its buffers from one consumer to the next.
      for (auto& entry : records) {
        BufferRecord& record = *entry.second;
        if (force && record.held && record.present && DetachIntoCopy(&record)) {
          pw_stream_queue_buffer(doomed, record.buffer);
        }
      }
    }
    for (auto& entry : records) entry.second->present = false;
    records.clear();
    returned.clear();
    stream = nullptr;
  }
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
  const spa_data& d = buffer->buffer->datas[0];
  if (buffer->buffer->n_datas > 0 && d.data && d.maxsize > 0) {
    // A second mapping of the same shared pages (PipeWire maps a link's
    // buffers shared, one memfd for all of them): ours stays when PipeWire's
    // goes. Memory that is not shared cannot be mapped twice; its frames are
    // copied.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(d.data);
    const uintptr_t start = at & ~(page - 1);
    const size_t length = static_cast<size_t>((at - start + d.maxsize + page - 1) & ~(page - 1));
    void* map = mremap(reinterpret_cast<void*>(start), 0, length, MREMAP_MAYMOVE);
    if (map != MAP_FAILED) {
      record->map = map;
      record->mapLength = length;
      record->data = static_cast<const uint8_t*>(map) + (at - start);
      record->maxsize = d.maxsize;
    }
  }
  std::lock_guard<std::mutex> lock(self->mutex);
  try {
    if (self->stream) self->records[buffer] = std::move(record);
  } catch (const std::bad_alloc&) {
  }
}

void StreamBuffers::OnRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<StreamBuffers*>(data);
  std::lock_guard<std::mutex> lock(self->mutex);
  self->returned.erase(std::remove(self->returned.begin(), self->returned.end(), buffer), self->returned.end());
  auto found = self->records.find(buffer);
  if (found == self->records.end()) return;
  found->second->present = false;
  self->records.erase(found);
}

void StreamBuffers::OnProcess(void* data) {
  // The real-time thread: no lock, no allocation, no copy; what it dequeues
  // the delivery thread handles.
  auto* self = static_cast<StreamBuffers*>(data);
  bool any = false;
  while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->dataStream)) {
    // Never full: it has a slot for every buffer a stream can have.
    if (!self->arrived.Push(buffer)) break;
    any = true;
  }
  if (any) self->Wake();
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
  PipeWireCameras* pipewire = PipeWireCameras::Get();
  if (!pipewire) {
    Lose(EC_DEVICE_LOST, S_OK);  // a forked child's camera: nothing can stream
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
    // Destroyed on the loop thread, at once when no frame holds one of its
    // buffers, else when they are back: a stream's end costs its caller nothing.
    buffers_->retiredAt = std::chrono::steady_clock::now();
    Retirement::Of(loop).Add(std::move(buffers_));
  }
  buffers_.reset();
  connection_.reset();
  pw_thread_loop_unlock(loop);
}

void PipeWireStream::Process(StreamBuffers& buffers, pw_buffer* buffer) {
  ComPtr<MediaSample> sample;
  ComPtr<ISampleMemory> undelivered;  // released only once the buffers' lock is
  bool queueBack = true;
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
      std::shared_ptr<BufferRecord> kept;
      if (raw && !repack) {
        std::lock_guard<std::mutex> lock(buffers.mutex);
        auto found = buffers.records.find(buffer);
        if (found != buffers.records.end() && found->second->data && found->second->maxsize == d.maxsize &&
            buffers.held < buffers.HoldLimit()) {
          kept = found->second;
          ++buffers.held;
          kept->held = true;
        }
      }
      if (kept) {
        // Zero copy: the frame holds the buffer until its last reference goes.
        const BYTE* bytes = kept->data + offset;
        ComPtr<ISampleMemory> frame =
            ComPtr<ISampleMemory>::Attach(new (std::nothrow) HeldFrame(buffers_, kept, bytes, length));
        if (frame) {
          queueBack = false;
          MediaSample* media = new (std::nothrow) MediaSample(std::move(frame), const_cast<BYTE*>(bytes));
          if (media) {
            sample = ComPtr<MediaSample>(media);
          } else {
            undelivered = std::move(frame);  // its release gives the buffer back
          }
        } else {
          std::lock_guard<std::mutex> lock(buffers.mutex);
          --buffers.held;
          kept->held = false;
        }
      } else if (d.data) {
        // Beyond the hold limit, rows to repack, or a compressed frame (which
        // its producer could rewrite while it is read): a copy of our own.
        const uint8_t* from = static_cast<const uint8_t*>(d.data) + offset;
        ComPtr<SampleBlock> block = repack ? pool_.Take(length) : CopyIntoPool(from, length);
        if (block) {
          if (repack) RepackFrame(*layout, from, block->MutableData());
          PipeWireCameras::CountCopiedFrame();
          MediaSample* media = new (std::nothrow) MediaSample(std::move(block));
          if (media) sample = ComPtr<MediaSample>(media);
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
  if (queueBack) {
    std::lock_guard<std::mutex> lock(buffers.mutex);
    if (buffers.stream) pw_stream_queue_buffer(buffers.stream, buffer);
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

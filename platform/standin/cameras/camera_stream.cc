// A camera's pw_stream: PipeWire's buffers into the graph.
#include <spa/buffer/meta.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/standin/cameras/camera_filter.h"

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

// The buffers of one stream, shared with the frames that hold some of them.
// Only the data thread queues buffers back while the stream runs (its queue
// has one writer): a frame released elsewhere leaves its buffer in `returned`,
// for the next process callback, or for Stop.
struct StreamBuffers {
  pw_thread_loop* loop = nullptr;
  std::mutex mutex;  // guards everything below
  pw_stream* stream = nullptr;  // null once it is being destroyed
  int held = 0;
  std::map<pw_buffer*, std::shared_ptr<BufferRecord>> records;
  std::vector<pw_buffer*> returned;
};

namespace {

// A frame in one of the camera's buffers; its last Release queues the buffer
// back to the stream, if the stream still has it.
class HeldFrame final : public ISampleMemory {
 public:
  HeldFrame(std::shared_ptr<StreamBuffers> buffers, std::shared_ptr<BufferRecord> record, const BYTE* data,
            long length)
      : buffers_(std::move(buffers)), record_(std::move(record)), data_(data), length_(length) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleMemory) {
      *ppv = static_cast<ISampleMemory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      GiveBack();
      delete this;
    }
    return left;
  }
  const BYTE* STDMETHODCALLTYPE Data() override { return data_; }
  long STDMETHODCALLTYPE Length() override { return length_; }

 private:
  void GiveBack() {
    // A forked child's copy: the parent's threads and locks are not ours.
    if (PipeWireForgotten()) return;
    std::lock_guard<std::mutex> lock(buffers_->mutex);
    if (record_->present && buffers_->stream) buffers_->returned.push_back(record_->buffer);
    record_->held = false;
    --buffers_->held;
  }

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<StreamBuffers> buffers_;
  std::shared_ptr<BufferRecord> record_;
  const BYTE* data_;
  long length_;
};

// Replaces the pages under a held frame's mapping with a private copy of the
// same bytes, at the same address: its readers see no change.
bool DetachIntoCopy(BufferRecord* record) {
  if (!record->map) return false;
  void* copy = mmap(nullptr, record->mapLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return false;
  std::memcpy(copy, record->map, record->mapLength);
  if (mremap(copy, record->mapLength, record->mapLength, MREMAP_MAYMOVE | MREMAP_FIXED, record->map) == MAP_FAILED) {
    munmap(copy, record->mapLength);
    return false;
  }
  return true;
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  return events;
}();

}  // namespace

CameraStream::CameraStream(const CameraDevice& device, BaseOutputPin& pin, BaseFilter& filter)
    : device_(device), pin_(pin), filter_(filter) {}

CameraStream::~CameraStream() { Stop(); }

void CameraStream::AbandonAfterFork() {
  // Still referenced, so that no leak check counts them, and never freed.
  static auto* abandoned = new std::vector<std::shared_ptr<void>>;
  if (connection_) abandoned->push_back(std::move(connection_));
  if (buffers_) abandoned->push_back(std::move(buffers_));
  connection_.reset();
  buffers_.reset();
  watch_ = 0;
  running_.store(false);
}

void CameraStream::Start(const CameraMode& mode) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(processing_);
    frameBytes_ = RawFrameBytes(mode);
  }
  lost_.store(false);
  running_.store(false);
  PipeWireCameras* pipewire = PipeWireCameras::Get();
  if (!pipewire) {
    Lose(EC_DEVICE_LOST, S_OK);  // a forked child's camera: nothing can stream
    return;
  }
  pw_thread_loop* loop = pipewire->Loop();
  pw_thread_loop_lock(loop);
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
    pw_stream_events e = kStreamEvents;
    e.state_changed = OnStateChanged;
    e.add_buffer = OnAddBuffer;
    e.remove_buffer = OnRemoveBuffer;
    e.process = OnProcess;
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
  pw_stream* stream = pw_stream_new(connection_->Core(), "Orvel capture", props);
  {
    std::lock_guard<std::mutex> lock(buffers_->mutex);
    buffers_->stream = stream;
  }
  bool started = false;
  if (stream) {
    pw_stream_add_listener(stream, &listener_, &events, this);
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

void CameraStream::Stop() {
  running_.store(false);
  if (!connection_ && !buffers_) return;
  pw_thread_loop* loop = buffers_ ? buffers_->loop : PipeWireCameras::Get()->Loop();
  pw_thread_loop_lock(loop);
  if (watch_) connection_->Unwatch(watch_);
  watch_ = 0;
  lost_.store(true);  // what the stream says while it goes is not news
  if (buffers_) {
    pw_stream* stream = nullptr;
    {
      std::lock_guard<std::mutex> processing(processing_);
      std::lock_guard<std::mutex> lock(buffers_->mutex);
      stream = buffers_->stream;
      if (stream) {
        for (pw_buffer* buffer : buffers_->returned) pw_stream_queue_buffer(stream, buffer);
        // A buffer that a stream takes with it is lost to the camera for good,
        // and the camera keeps its buffers from one consumer to the next: a
        // frame still held moves into memory of its own, its buffer goes back.
        for (auto& entry : buffers_->records) {
          BufferRecord& record = *entry.second;
          if (record.held && record.present && DetachIntoCopy(&record)) pw_stream_queue_buffer(stream, record.buffer);
        }
      }
      for (auto& entry : buffers_->records) entry.second->present = false;
      buffers_->records.clear();
      buffers_->returned.clear();
      buffers_->stream = nullptr;
    }
    // Waits for the data thread to leave the stream: a process callback may
    // be running, and sees the stream gone.
    if (stream) pw_stream_destroy(stream);
  }
  buffers_.reset();
  connection_.reset();  // the last stream on a failed connection ends it
  pw_thread_loop_unlock(loop);
}

void CameraStream::OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
    static_cast<CameraStream*>(data)->Lose(EC_DEVICE_LOST, S_OK);
  }
}

void CameraStream::OnAddBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<CameraStream*>(data);
  auto record = std::make_shared<BufferRecord>();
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
  std::lock_guard<std::mutex> lock(self->buffers_->mutex);
  if (self->buffers_->stream) self->buffers_->records[buffer] = std::move(record);
}

void CameraStream::OnRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<CameraStream*>(data);
  std::lock_guard<std::mutex> lock(self->buffers_->mutex);
  auto& returned = self->buffers_->returned;
  returned.erase(std::remove(returned.begin(), returned.end(), buffer), returned.end());
  auto found = self->buffers_->records.find(buffer);
  if (found == self->buffers_->records.end()) return;
  found->second->present = false;
  self->buffers_->records.erase(found);
}

void CameraStream::OnProcess(void* data) { static_cast<CameraStream*>(data)->Process(); }

void CameraStream::Process() {
  std::lock_guard<std::mutex> processing(processing_);
  StreamBuffers& buffers = *buffers_;
  ComPtr<MediaSample> sample;
  {
    std::lock_guard<std::mutex> lock(buffers.mutex);
    pw_stream* stream = buffers.stream;
    if (!stream) return;  // being destroyed
    for (pw_buffer* returned : buffers.returned) pw_stream_queue_buffer(stream, returned);
    buffers.returned.clear();
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer) return;
    const spa_buffer* spa = buffer->buffer;
    bool queueBack = true;
    // After a loss or a failure nothing more is delivered, whatever still comes.
    if (!lost_.load() && spa->n_datas > 0 && spa->datas[0].chunk) {
      const spa_data& d = spa->datas[0];
      const uint32_t offset = d.chunk->offset, size = d.chunk->size;
      // The producer's word on where its frame is, checked before any byte is read.
      const bool fits = size > 0 && offset <= d.maxsize && size <= d.maxsize - offset && size >= frameBytes_ &&
                        size <= static_cast<uint32_t>(LONG_MAX) && !(d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
      if (!fits) {
        PipeWireCameras::CountRefusedFrame();
      } else if (running_.load(std::memory_order_acquire)) {
        auto record = buffers.records.find(buffer);
        if (buffers.held < kMaxHeldBuffers && record != buffers.records.end() && record->second->data &&
            record->second->maxsize == d.maxsize) {
          // Zero copy: the frame holds the buffer until its last reference goes.
          const BYTE* bytes = record->second->data + offset;
          ComPtr<ISampleMemory> frame = ComPtr<ISampleMemory>::Attach(
              new HeldFrame(buffers_, record->second, bytes, static_cast<long>(size)));
          ++buffers.held;
          record->second->held = true;
          queueBack = false;
          sample = ComPtr<MediaSample>(new MediaSample(std::move(frame), const_cast<BYTE*>(bytes)));
        } else if (d.data) {
          ComPtr<SampleBlock> block = pool_.Take(static_cast<long>(size));
          if (block) {
            std::memcpy(block->MutableData(), static_cast<const uint8_t*>(d.data) + offset, size);
            PipeWireCameras::CountCopiedFrame();
            sample = ComPtr<MediaSample>(new MediaSample(std::move(block)));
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
    if (queueBack) pw_stream_queue_buffer(stream, buffer);
  }
  // Outside the buffers' lock: the engine may release an older frame here.
  if (sample) pin_.Deliver(sample.Get());
}

void CameraStream::Lose(long code, HRESULT hr) {
  if (lost_.exchange(true)) return;
  LONG_PTR param1 = code == EC_DEVICE_LOST
                        ? reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(&filter_)))
                        : static_cast<LONG_PTR>(hr);
  filter_.NotifyEvent(code, param1, 0);
}

}  // namespace standin

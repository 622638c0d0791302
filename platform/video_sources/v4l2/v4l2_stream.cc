#include "platform/video_sources/v4l2/v4l2_stream.h"

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <new>
#include <thread>

#include "platform/video_sources/v4l2/v4l2_calls.h"
#include "platform/video_sources/v4l2/v4l2_file.h"

namespace standin {
namespace {

// How long one poll waits: how soon a stalled device is noticed. Stop wakes it
// at once.
constexpr int kPollMs = 100;
// A device that has given no frame this long after starting never will.
constexpr auto kFirstFrameLimit = std::chrono::seconds(10);
constexpr uint32_t kBuffersWanted = 4;
constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4);  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)
constexpr HRESULT kBusy = static_cast<HRESULT>(0x800700AA);      // HRESULT_FROM_WIN32(ERROR_BUSY)

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The device's own stamp where it is on the monotonic clock and makes sense
// (a driver may put anything there), else now.
int64_t StampNs(const v4l2_buffer& buffer) {
  const timeval& t = buffer.timestamp;
  constexpr int64_t kMaxSeconds = INT64_MAX / 1000000000 - 1;
  if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC || t.tv_sec < 0 ||
      static_cast<int64_t>(t.tv_sec) > kMaxSeconds || t.tv_usec < 0 || t.tv_usec >= 1000000) {
    return MonotonicNs();
  }
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_usec) * 1000;
}

}  // namespace

// ---- V4l2BufferMemory ----------------------------------------------------------

// One held buffer. Its final Release, on whatever thread, gives the buffer back.
class V4l2BufferMemory final : public orvel::ComObject<ISampleMemory> {
 public:
  V4l2BufferMemory(std::shared_ptr<V4l2Buffers> owner, uint32_t index, long length)
      : owner_(std::move(owner)), index_(index), length_(length) {}
  ~V4l2BufferMemory() { owner_->Return(index_); }

  const BYTE* STDMETHODCALLTYPE Data() override { return owner_->Data(index_); }
  long STDMETHODCALLTYPE Length() override { return length_; }

 private:
  std::shared_ptr<V4l2Buffers> owner_;
  uint32_t index_;
  long length_;
};

// ---- V4l2Buffers -----------------------------------------------------------------

V4l2Buffers::V4l2Buffers(int fd, std::vector<std::pair<BYTE*, size_t>> mappings)
    : process_(getpid()), fd_(fd), mappings_(std::move(mappings)) {}

bool V4l2Buffers::Ours() const { return getpid() == process_; }

V4l2Buffers::~V4l2Buffers() {
  for (const auto& m : mappings_) V4l2Calls().munmap(m.first, m.second);
  if (fd_ >= 0 && !Ours()) {
    // The child's copy of the parent's file: closing it leaves the parent's be.
    V4l2Calls().close(fd_);
  } else if (fd_ >= 0) {
    // A driver that would not let its queue go while buffers were mapped.
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    V4l2Ioctl(fd_, VIDIOC_REQBUFS, &none);
    V4l2Calls().close(fd_);
  }
}

bool V4l2Buffers::Queue(uint32_t index) {
  v4l2_buffer buffer{};
  buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  buffer.memory = V4L2_MEMORY_MMAP;
  buffer.index = index;
  return V4l2Ioctl(fd_, VIDIOC_QBUF, &buffer) == 0;
}

bool V4l2Buffers::MayHold() const {
  // Two stay with the device, whatever it gave us.
  int limit = std::min<int>(kMaxHeldBuffers, static_cast<int>(mappings_.size()) - 2);
  return held_.load() < limit;
}

ComPtr<ISampleMemory> V4l2Buffers::Hold(const std::shared_ptr<V4l2Buffers>& self, uint32_t index, long length) {
  ComPtr<ISampleMemory> memory = MakeCom<V4l2BufferMemory>(self, index, length);
  if (memory) held_.fetch_add(1);
  return memory;
}

void V4l2Buffers::Return(uint32_t index) {
  if (!Ours()) {
    // In a forked child the lock may have come along held: leave it alone.
    held_.fetch_sub(1);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  held_.fetch_sub(1);
  // A device that refuses it is gone or broken: the streaming thread sees that
  // for itself.
  if (streaming_) Queue(index);
}

void V4l2Buffers::EndStreaming() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streaming_) return;
  streaming_ = false;
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  V4l2Ioctl(fd_, VIDIOC_STREAMOFF, &type);
  if (held_.load() > 0) {
    // Held buffers stay mapped; a driver that keeps such orphans lets the
    // queue go now, so that the device is free for the next start.
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    if (V4l2Ioctl(fd_, VIDIOC_REQBUFS, &none) != 0) return;  // later, when the last one goes
  } else {
    for (const auto& m : mappings_) V4l2Calls().munmap(m.first, m.second);
    mappings_.clear();
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    V4l2Ioctl(fd_, VIDIOC_REQBUFS, &none);
  }
  V4l2Calls().close(fd_);
  fd_ = -1;
}

// ---- V4l2Stream ------------------------------------------------------------------

V4l2Stream::V4l2Stream(const V4l2Device& device, BaseOutputPin& pin, BaseFilter& filter)
    : CameraStream(pin, filter, /*poolBlocks=*/4), device_(device) {}

V4l2Stream::~V4l2Stream() { Stop(); }

void V4l2Stream::AbandonAfterFork() {
  if (thread_.joinable()) KeepAbandoned(std::make_shared<std::thread>(std::move(thread_)));
  if (buffers_) KeepAbandoned(std::move(buffers_));
  wake_ = -1;
  stopping_.store(false);
  running_.store(false);
}

bool V4l2Stream::Open(const V4l2Mode& mode, long* failure, HRESULT* hr) {
  const orvel_v4l2_calls& calls = V4l2Calls();
  auto fail = [&](int error) {
    *failure = V4l2GoneError(error) ? EC_DEVICE_LOST : EC_ERRORABORT;
    *hr = error == EBUSY ? kBusy : E_FAIL;
    return false;
  };
  int fd = OpenV4l2File(device_.path);
  if (fd < 0) return fail(errno);
  // Owns the descriptor from here, and each mapping as it is made.
  auto buffers = std::make_shared<V4l2Buffers>(fd, std::vector<std::pair<BYTE*, size_t>>());

  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = mode.pixelformat;
  format.fmt.pix.width = mode.width;
  format.fmt.pix.height = mode.height;
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (V4l2Ioctl(fd, VIDIOC_S_FMT, &format) != 0) return fail(errno);
  // The driver answers with what it set: anything else is not the mode asked for.
  if (format.fmt.pix.pixelformat != mode.pixelformat || format.fmt.pix.width != mode.width ||
      format.fmt.pix.height != mode.height) {
    return fail(EINVAL);
  }
  // A raw frame shorter than its image is broken (the device lost part of it).
  wholeFrame_ = mode.compressed || format.fmt.pix.sizeimage == 0 ? 1 : format.fmt.pix.sizeimage;
  uint32_t fourcc = 0;
  int bits = 0;
  if (mode.compressed || !V4l2MediaFormat(mode.pixelformat, &fourcc, &bits)) {
    layout_ = FrameLayout();
  } else if (!FrameLayoutOf(fourcc, bits, mode.width, mode.height, format.fmt.pix.bytesperline, &layout_)) {
    return fail(EINVAL);
  }
  wholeFrame_ = std::max(wholeFrame_, layout_.deviceBytes);
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = mode.intervalNumerator;
  parm.parm.capture.timeperframe.denominator = mode.intervalDenominator;
  // A device without frame interval control streams at its one rate.
  if (V4l2Ioctl(fd, VIDIOC_S_PARM, &parm) != 0 && V4l2GoneError(errno)) return fail(errno);

  v4l2_requestbuffers request{};
  request.count = kBuffersWanted;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (V4l2Ioctl(fd, VIDIOC_REQBUFS, &request) != 0) return fail(errno);
  if (request.count < 2) return fail(ENOMEM);
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (V4l2Ioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0) return fail(errno);
    void* data = calls.mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
    if (data == MAP_FAILED) return fail(errno);
    buffers->AddMapping(static_cast<BYTE*>(data), buffer.length);
  }
  for (uint32_t i = 0; i < request.count; ++i) {
    if (!buffers->Queue(i)) return fail(errno);
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (V4l2Ioctl(fd, VIDIOC_STREAMON, &type) != 0) return fail(errno);
  startNs_ = MonotonicNs();
  buffers_ = std::move(buffers);
  return true;
}

void V4l2Stream::Start(const V4l2Mode& mode) {
  Stop();
  delivered_ = 0;
  shortAtStart_ = 0;
  stopping_.store(false);
  running_.store(false);
  long failure = 0;
  HRESULT hr = S_OK;
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    failure = EC_ERRORABORT;
    hr = E_OUTOFMEMORY;
  } else {
    Open(mode, &failure, &hr);
  }
  thread_ = std::thread(&V4l2Stream::Loop, this, failure, hr);
}

void V4l2Stream::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // The thread still sees stopping_ within one poll.
    }
    thread_.join();
  }
  if (buffers_) {
    buffers_->EndStreaming();
    buffers_.reset();  // held frames keep it
  }
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
  running_.store(false);
}

void V4l2Stream::Loop(long failure, HRESULT hr) {
  const Clock::time_point start = Clock::now();
  bool flowing = false;
  // A pass that got nothing though poll said there was something (a driver
  // that reports POLLIN and then has no buffer, a poll cut short by signals
  // over and over, frames that are all refused) waits a little longer each
  // time before the next, rather than spin on a core.
  int idleMs = 0;
  while (!stopping_.load()) {
    if (failure) {
      // Once: the graph's owner decides what happens next; until then, idle.
      if (failure > 0) NotifyGraph(failure, hr);
      failure = -1;
      pollfd wake{wake_, POLLIN, 0};
      V4l2Calls().poll(&wake, 1, kPollMs);
      continue;
    }
    if (idleMs) Idle(idleMs);
    if (stopping_.load()) break;
    pollfd fds[2] = {{buffers_->Fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = V4l2Calls().poll(fds, 2, kPollMs);
    if (stopping_.load()) break;
    bool idle = true;
    if (ready < 0 && errno != EINTR) {
      failure = EC_ERRORABORT;
      hr = E_FAIL;
      continue;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      // No memory (for the sample around a frame) ends the stream, and nothing
      // may leave this thread, where it would terminate.
      int delivered = 0;
      try {
        failure = Drain(&hr, &delivered);
      } catch (const std::bad_alloc&) {
        failure = EC_ERRORABORT;
        hr = E_OUTOFMEMORY;
      }
      flowing = flowing || delivered > 0;
      idle = delivered == 0;
      if (failure) continue;
    } else if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // With buffers always queued, POLLERR is the device gone (or broken past
      // streaming): either way it will not deliver again.
      failure = EC_DEVICE_LOST;
      continue;
    } else if (ready == 0) {
      idle = false;  // poll itself waited
    }
    idleMs = idle ? std::min(std::max(2 * idleMs, 1), kPollMs) : 0;
    if (!flowing && Clock::now() - start > kFirstFrameLimit) {
      failure = EC_ERRORABORT;
      hr = kTimedOut;
    }
  }
}

void V4l2Stream::Idle(int ms) {
  // On the wake descriptor, so that Stop ends it at once; a poll cut short by
  // a signal waits out the rest by the clock.
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  pollfd wake{wake_, POLLIN, 0};
  if (V4l2Calls().poll(&wake, 1, ms) < 0 && !stopping_.load()) std::this_thread::sleep_until(until);
}

long V4l2Stream::Drain(HRESULT* hr, int* delivered) {
  for (;;) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (V4l2Ioctl(buffers_->Fd(), VIDIOC_DQBUF, &buffer) != 0) {
      if (errno == EAGAIN) return 0;
      if (V4l2GoneError(errno)) return EC_DEVICE_LOST;
      *hr = E_FAIL;
      return EC_ERRORABORT;
    }
    const uint32_t index = buffer.index;
    if (index >= buffers_->Count()) {
      *hr = E_FAIL;
      return EC_ERRORABORT;
    }
    // A frame the device marks damaged, one shorter than a whole frame or
    // claiming more than its buffer, and any while paused go straight back.
    // (A whole frame while paused counts as delivered: the device works.)
    const size_t length = buffer.bytesused;
    const bool usable = !(buffer.flags & V4L2_BUF_FLAG_ERROR) && length >= wholeFrame_ &&
                        length <= buffers_->Length(index) && length <= static_cast<size_t>(LONG_MAX);
    if (!Running() || !usable) {
      *delivered += usable;
      if (!buffers_->Queue(index)) return V4l2GoneError(errno) ? EC_DEVICE_LOST : 0;
      // A start whose first frames are all too short: no frame of this mode
      // will come (a driver whose sizes do not add up).
      if (Running() && length < wholeFrame_ && delivered_ == 0 && ++shortAtStart_ >= kShortAtStart) {
        *hr = VFW_E_INVALIDMEDIATYPE;
        return EC_ERRORABORT;
      }
      continue;
    }
    ComPtr<ISampleMemory> memory;
    BYTE* data = buffers_->Data(index);
    // Rows other than the media type's cost a copy, for those devices only.
    const bool repack = !layout_.Same();
    if (buffers_->MayHold() && !repack) {
      memory = buffers_->Hold(buffers_, index, static_cast<long>(length));
    }
    if (!memory) {
      // Beyond the hold limit: a copy, and the buffer goes back now.
      ComPtr<SampleBlock> block = repack ? pool_.Take(static_cast<long>(layout_.typeBytes))
                                         : CopyIntoPool(data, static_cast<long>(length));
      if (!block) {
        buffers_->Queue(index);
        *hr = E_OUTOFMEMORY;
        return EC_ERRORABORT;
      }
      if (repack) RepackFrame(layout_, data, block->MutableData());
      data = block->MutableData();
      memory = ComPtr<ISampleMemory>(block.Get());
      if (!buffers_->Queue(index) && V4l2GoneError(errno)) return EC_DEVICE_LOST;
    }
    ComPtr<MediaSample> sample = MakeCom<MediaSample>(std::move(memory), data);
    const int64_t stampNs = StampNs(buffer);
    REFERENCE_TIME startTime = stampNs > startNs_ ? (stampNs - startNs_) / 100 : 0;
    REFERENCE_TIME endTime = startTime + 1;
    sample->SetTime(&startTime, &endTime);
    ++delivered_;
    pin_.Deliver(sample.Get());
    ++*delivered;
  }
}

}  // namespace standin

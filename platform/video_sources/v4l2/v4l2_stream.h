// The streaming side of a V4L2 device: its mmap buffers, and the thread that
// dequeues filled ones and delivers them.
//
// A delivered frame is the device's own buffer, held as camera_stream.h says;
// the last reference to go queues it back, and two buffers always stay with
// the device, so that it has buffers to fill. A driver whose rows are not the
// media type's (its bytesperline pads them, or 3-byte RGB rows lack the 4-byte
// padding) gets every frame copied with its rows repacked: a copy for those
// devices only.
//
// Trouble reaches the graph through IMediaEventSink: EC_DEVICE_LOST when the
// device goes (ENODEV, or poll reporting POLLERR or POLLHUP), EC_ERRORABORT
// when it cannot stream in the chosen mode or gives no frame for long, and
// (VFW_E_INVALIDMEDIATYPE) when the first frames of a start are all shorter
// than a frame of the mode.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/emulation/com/fork_abandonment.h"
#include "platform/video_sources/camera_stream.h"
#include "platform/video_sources/frame_layout.h"
#include "platform/video_sources/v4l2/v4l2_device.h"

namespace standin {

// One streaming session's buffers. Shared by the stream and every frame that
// holds one of them, so that the mappings outlive both.
class V4l2Buffers {
 public:
  V4l2Buffers(int fd, std::vector<std::pair<BYTE*, size_t>> mappings);
  ~V4l2Buffers();
  V4l2Buffers(const V4l2Buffers&) = delete;
  V4l2Buffers& operator=(const V4l2Buffers&) = delete;

  int Fd() const { return fd_; }
  size_t Count() const { return mappings_.size(); }
  BYTE* Data(uint32_t index) const { return mappings_[index].first; }
  size_t Length(uint32_t index) const { return mappings_[index].second; }

  // Hands buffer `index` to the device; false with errno set when it refuses.
  bool Queue(uint32_t index);
  // Whether one more buffer may be held without starving the device.
  bool MayHold() const;
  // Sample memory over buffer `index`'s first `length` bytes; the buffer goes
  // back to the device when its last reference does, while streaming.
  ComPtr<ISampleMemory> Hold(const std::shared_ptr<V4l2Buffers>& self, uint32_t index, long length);
  // Stops streaming and lets the device's queue go; mappings stay while held.
  void EndStreaming();

  int Held() const { return held_.load(); }
  // While it is being set up: one more mapping of it, to be unmapped with it.
  void AddMapping(BYTE* data, size_t length) { mappings_.emplace_back(data, length); }

 private:
  friend class V4l2BufferMemory;
  void Return(uint32_t index);

  // Whether this process made them: a forked child shares the parent's open
  // file, and a buffer it gave back would be filled under the parent's reader.
  bool Ours() const;

  std::mutex mutex_;  // streaming_ against a returning frame's requeue
  bool streaming_ = true;
  const pid_t process_;
  int fd_;
  std::vector<std::pair<BYTE*, size_t>> mappings_;
  std::atomic<int> held_{0};
};

// Delivers on its own thread between Start and Stop, which the graph's
// thread calls (see CameraStream).
class V4l2Stream final : public CameraStream {
 public:
  using Clock = std::chrono::steady_clock;

  V4l2Stream(const V4l2Device& device, BaseOutputPin& pin, BaseFilter& filter);
  ~V4l2Stream() override;

  // Opens the device and streams `mode`; frames are dropped until Run. A
  // device that cannot is reported by the thread, to the graph.
  void Start(const V4l2Mode& mode);
  // Returns once the thread has ended; never waits on the device.
  void Stop() override;
  // In a forked child: the thread did not come along, so it is left behind
  // untouched, and so is the device.
  void AbandonAfterFork();

 private:
  // False with the event to notify and its result.
  bool Open(const V4l2Mode& mode, long* failure, HRESULT* hr);
  void Loop(long failure, HRESULT hr);
  // Waits `ms` unless stopped.
  void Idle(int ms);
  // Dequeues and delivers what the device has filled, counting the frames
  // delivered: the event code to notify, or 0.
  long Drain(HRESULT* hr, int* delivered);

  const V4l2Device& device_;

  std::shared_ptr<V4l2Buffers> buffers_;
  int wake_ = -1;  // an eventfd Stop writes to
  int64_t startNs_ = 0;
  size_t wholeFrame_ = 1;  // the fewest bytes a frame of the mode may have
  // The stream thread's: frames delivered, and too short before the first was.
  int64_t delivered_ = 0;
  int shortAtStart_ = 0;
  static constexpr int kShortAtStart = 4;
  FrameLayout layout_;  // the driver's rows and the media type's

  std::atomic<bool> stopping_{false};
  std::thread thread_;
  ForkAbandonment<V4l2Stream> forkAbandonment_{this};  // last: see its header
};

}  // namespace standin

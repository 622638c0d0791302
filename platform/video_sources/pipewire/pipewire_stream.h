// A PipeWire camera's stream: while the graph is paused or runs, one pw_stream
// connected to the camera's node, negotiated to the chosen mode. Its process
// callback, on PipeWire's real-time data thread (shared by every stream of the
// process), only dequeues each buffer and hands it on: to the thread waiting
// for the frame, when one waits, else to a delivery thread of the stream's
// own. That one checks it, copies or repacks it where it must and delivers it
// as a sample (and drops it while paused): one camera's frames never delay
// another's.
//
// Zero copy, as camera_stream.h says: a delivered sample's memory holds the
// camera's buffer and gives it back when its last reference goes, on whatever
// thread lets it go, in time for the camera's next turn; frames hold at most
// all but one of the camera's buffers, so the camera always has one to fill,
// and a frame beyond that is a copy. A raw frame is handed on in the media type's layout and
// length: a chunk whose stride is not the media type's has its rows repacked
// into the pool (one copy, for those cameras only), and one whose rows are
// shorter than the picture's, or too few for its stride, is refused. A
// compressed frame is always copied: its producer, another process, could
// rewrite a buffer it shares with us while the frame is read.
//
// Trouble reaches the graph through IMediaEventSink: EC_DEVICE_LOST when the
// node leaves the registry, the stream goes to error or the daemon's
// connection fails (and at start, when the node is not there); EC_ERRORABORT
// when the stream cannot be made or there is no memory for a frame, and
// (VFW_E_INVALIDMEDIATYPE) when the mode's frames cannot be used: rows that
// cannot hold the picture, or a start whose first frames are all refused.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/emulation/com/fork_abandonment.h"
#include "platform/video_sources/camera_stream.h"
#include "platform/video_sources/frame_layout.h"
#include "platform/video_sources/pipewire/camera_modes.h"
#include "platform/video_sources/pipewire/pipewire_cameras.h"

namespace standin {

// What a PipeWire camera's filter opens; shared by the device list and every
// filter opened on it.
struct PipeWireDevice {
  std::string serial;             // the node's object.serial
  std::vector<CameraMode> modes;  // parallel to the description's caps
};

struct StreamBuffers;  // pipewire_stream.cc
struct BufferRecord;

class PipeWireStream final : public CameraStream {
 public:
  PipeWireStream(const PipeWireDevice& device, BaseOutputPin& pin, BaseFilter& filter);
  ~PipeWireStream() override;

  // Connects a stream for `mode`; frames are dropped until Run. Trouble is
  // notified, not returned.
  void Start(const CameraMode& mode);
  // Leaves the stream: no callback reaches this object after it returns, and
  // nothing more is delivered. The stream itself is destroyed on PipeWire's
  // loop thread as soon as no frame holds one of its buffers (within a second
  // at most: a frame held longer is copied into memory of its own first).
  // Waits only for the loop's lock, never for the daemon.
  void Stop() override;
  // In a forked child, for every stream the parent had: PipeWire's thread is
  // gone, so everything of it is left untouched and the stream is stopped for
  // good (a start there reports the device lost; the child's own streams are
  // made on its own PipeWire).
  void AbandonAfterFork();

 private:
  friend struct StreamBuffers;
  // On the delivering thread (the delivery thread, or a thread waiting for
  // the frame, one at a time), with the stream's processing lock held: checks,
  // delivers or drops the buffer of `record`, and gives it back unless a
  // frame holds it.
  void Process(StreamBuffers& buffers, const std::shared_ptr<BufferRecord>& record);
  // Notifies `code` once per start.
  void Lose(long code, HRESULT hr);
  // On the delivering thread: how a chunk of `stride` lies; null when its rows are
  // shorter than the picture's.
  const FrameLayout* LayoutOfStride(int32_t stride);

  const PipeWireDevice& device_;

  // Between Start and Stop, used with the loop's lock held.
  std::shared_ptr<PipeWireConnection> connection_;
  std::shared_ptr<StreamBuffers> buffers_;
  int watch_ = 0;
  // The delivering thread's, while the stream is this object's; set before it connects.
  uint32_t fourcc_ = 0, width_ = 0, height_ = 0;  // the media type's
  int bits_ = 0;
  FrameLayout typed_;   // frames in the media type's rows; no planes when compressed
  FrameLayout layout_;  // of chunks of layoutStride_
  int32_t layoutStride_ = 0;
  bool layoutKnown_ = false, layoutFits_ = false;
  // Frames delivered, and refused before the first was, since Start.
  int64_t delivered_ = 0;
  int refusedAtStart_ = 0;
  static constexpr int kRefusedAtStart = 4;

  std::atomic<bool> lost_{false};
  bool abandoned_ = false;  // the parent's, in a forked child

  ForkAbandonment<PipeWireStream> forkAbandonment_{this};  // last: see its header
};

}  // namespace standin

// The streaming thread of a virtual capture card: draws each frame into a block
// of sample memory and pushes it through the capture pin. Created when the
// filter pauses, delivering while it runs, joined when it stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/emulation/com/fork_abandonment.h"
#include "platform/video_sources/registry.h"
#include "platform/video_sources/virtual_card/card_controls.h"
#include "platform/video_sources/virtual_card/picture.h"
#include "platform/emulation/graph/base_pin.h"
#include "platform/emulation/graph/sample_pool.h"

namespace standin {

// All methods are called from the graph's thread, one at a time.
class FrameSource {
 public:
  FrameSource(const DeviceDescription& device, const BaseOutputPin& pin);
  ~FrameSource();
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  // Starts the thread, idle until Run, for a connection of `format`. A failure
  // (no memory for the picture, no thread) is an HRESULT, never an exception.
  HRESULT Start(const FrameFormat& format, Pattern pattern);
  // Delivers from now on; a new run gets the full frame limit again.
  void Run();
  // Stops delivering but keeps the thread.
  void Pause();
  // Returns once the thread has ended, so no sample is in flight.
  void Stop();
  // Controls whose settings each frame shows from the moment they are set
  // (the frame being drawn then may or may not); null for none. Before Start.
  void UseControls(const CardControls* controls) { controls_ = controls; }
  // Frees the idle sample memory; only while stopped.
  void ReleaseMemory() { pool_.Clear(); }
  // In a forked child, for every source the parent had: the streaming thread
  // is gone, so its thread, lock and condition are left behind untouched
  // (never joined or destroyed) and the source is stopped with fresh ones.
  // The child may then start it again, or destroy it.
  void AbandonAfterFork();

 private:
  using Clock = std::chrono::steady_clock;

  void Loop();
  // False when the source met trouble, told the graph, and delivers no more.
  bool DeliverOne();
  bool DeliverSample();  // may throw std::bad_alloc

  const DeviceDescription& device_;
  const BaseOutputPin& pin_;
  const CardControls* controls_ = nullptr;

  // Streaming thread only, while it exists.
  std::unique_ptr<TestPicture> picture_;
  std::vector<BYTE> still_;  // the static picture, drawn once per start
  FrameFormat format_;
  SamplePool pool_;
  Clock::duration interval_{};
  uint64_t frameNumber_ = 0;  // the drawn counter, on across starts
  // Samples since the last start from stopped: their stream time, which
  // restarts at each run from stopped, as a DirectShow graph's does.
  uint64_t streamFrame_ = 0;
  int64_t samplesThisStart_ = 0;

  struct Sync {
    std::mutex mutex;
    std::condition_variable wake;
  };
  std::unique_ptr<Sync> sync_{new Sync};
  bool stopping_ = false;
  bool running_ = false;
  bool troubled_ = false;  // delivering no more until the next start
  int64_t deliveredThisRun_ = 0;
  uint64_t run_ = 0;  // which Run deliveredThisRun_ counts for
  Clock::time_point due_;
  std::unique_ptr<std::thread> thread_;  // while streaming
  ForkAbandonment<FrameSource> forkAbandonment_{this};  // last: see its header
};

}  // namespace standin

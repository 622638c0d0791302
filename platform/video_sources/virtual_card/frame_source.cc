#include "platform/video_sources/virtual_card/frame_source.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/emulation/graph/base_filter.h"
#include "platform/emulation/fault_points.h"
#include "platform/testing/scenario.h"

namespace standin {
namespace {

constexpr REFERENCE_TIME kFallbackTimePerFrame = 333333;  // 30 frames per second

int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What children abandoned: still referenced, so that no leak check counts it,
// and never destroyed.
struct Abandoned {
  std::vector<void*> syncs;
  std::vector<std::thread*> threads;
};
Abandoned* abandoned = nullptr;

}  // namespace

FrameSource::FrameSource(const DeviceDescription& device, const BaseOutputPin& pin) : device_(device), pin_(pin) {}

FrameSource::~FrameSource() { Stop(); }

void FrameSource::AbandonAfterFork() {
  // The streaming thread did not come along, and its lock and condition may
  // be in any state: never join, lock or destroy them. Fresh ones serve the
  // child, which sees the source stopped.
  if (!abandoned) abandoned = new Abandoned;
  abandoned->syncs.push_back(sync_.release());
  if (thread_) abandoned->threads.push_back(thread_.release());
  sync_.reset(new Sync);
  stopping_ = false;
  running_ = false;
  troubled_ = false;
}

HRESULT FrameSource::Start(const FrameFormat& format, Pattern pattern) {
  Stop();
  try {
    picture_.reset(new TestPicture(format, pattern));
    format_ = format;
    still_.clear();
    if (device_.picture == ORVEL_PICTURE_STATIC) {
      still_.resize(static_cast<size_t>(picture_->FrameLength()));
      still_.resize(static_cast<size_t>(picture_->Draw(still_.data(), 0)));
    }
  } catch (const std::bad_alloc&) {
    picture_.reset();
    still_.clear();
    return E_OUTOFMEMORY;
  }
  // At most one frame an hour, so an absurd rate or interval cannot overflow
  // the clock arithmetic and come out unthrottled.
  constexpr double kLongestIntervalSeconds = 3600;
  double seconds;
  if (device_.frameRate > 0) {
    seconds = 1.0 / device_.frameRate;
  } else if (device_.frameRate == 0) {
    seconds = 0;
  } else {
    REFERENCE_TIME perFrame = format.avgTimePerFrame > 0 ? format.avgTimePerFrame : kFallbackTimePerFrame;
    seconds = static_cast<double>(perFrame) / 1e7;
  }
  interval_ = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::min(seconds, kLongestIntervalSeconds)));
  stopping_ = false;
  running_ = false;
  troubled_ = false;
  samplesThisStart_ = 0;
  streamFrame_ = 0;
  // A thread that cannot start (std::system_error) is the graph's failure to
  // run, not an exception through COM.
  try {
    if (FaultFires(FaultPoint::StreamingThread_Start, nullptr))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    thread_.reset(new std::thread(&FrameSource::Loop, this));
  } catch (const std::system_error&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void FrameSource::Run() {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  running_ = true;
  deliveredThisRun_ = 0;
  ++run_;
  due_ = Clock::now();
  sync_->wake.notify_all();
}

void FrameSource::Pause() {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  running_ = false;
  sync_->wake.notify_all();
}

void FrameSource::Stop() {
  if (!thread_) return;
  {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    stopping_ = true;
    running_ = false;
    sync_->wake.notify_all();
  }
  thread_->join();
  thread_.reset();
}

void FrameSource::Loop() {
  std::unique_lock<std::mutex> lock(sync_->mutex);
  const int64_t limit = device_.frameLimit;
  for (;;) {
    sync_->wake.wait(lock, [&] {
      return stopping_ || (running_ && !troubled_ && (limit < 0 || deliveredThisRun_ < limit));
    });
    if (stopping_) break;
    if (interval_ > Clock::duration::zero()) {
      // Woken early by a pause or a stop: look again at what to do.
      if (sync_->wake.wait_until(lock, due_, [&] { return stopping_ || !running_; })) continue;
    }
    // A sample that a new Run overtakes does not count against the new run.
    const uint64_t run = run_;
    lock.unlock();
    bool delivered = DeliverOne();
    lock.lock();
    if (!delivered) {
      troubled_ = true;
      continue;
    }
    if (run == run_) ++deliveredThisRun_;
    if (interval_ > Clock::duration::zero()) {
      due_ += interval_;
      // After a stall, go on from now rather than catching up in a burst.
      Clock::time_point now = Clock::now();
      if (due_ < now) due_ = now;
    }
  }
}

bool FrameSource::DeliverOne() {
  // No memory on the streaming thread ends the stream as no memory for the
  // sample does: nothing may leave the thread, where it would terminate.
  try {
    return DeliverSample();
  } catch (const std::bad_alloc&) {
    pin_.Filter().NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(E_OUTOFMEMORY), 0);
    return false;
  }
}

bool FrameSource::DeliverSample() {
  // Trouble goes to the graph, as a driver's does; the streaming thread cannot
  // stop the graph itself (Stop joins it), so it just stops delivering.
  BaseFilter& filter = pin_.Filter();
  LONG_PTR device = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(&filter));
  bool troubleNow = ++samplesThisStart_ == device_.troubleAtSample;
  if (troubleNow && device_.sourceTrouble == ORVEL_TROUBLE_DEVICE_LOST) {
    filter.NotifyEvent(EC_DEVICE_LOST, device, 0);
    return false;
  }
  long length = picture_->FrameLength();
  ComPtr<SampleBlock> block;
  if (!(troubleNow && device_.sourceTrouble == ORVEL_TROUBLE_NO_SAMPLE_MEMORY)) block = pool_.Take(length);
  if (!block) {
    filter.NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(E_OUTOFMEMORY), 0);
    return false;
  }
  if (!still_.empty()) {
    std::memcpy(block->MutableData(), still_.data(), still_.size());
    block->SetLength(static_cast<long>(still_.size()));
  } else {
    block->SetLength(picture_->Draw(block->MutableData(), frameNumber_));
  }
  if (controls_) AdjustPicture(block->MutableData(), format_, picture_->Stride(), controls_->Adjustment());
  if (troubleNow && device_.sourceTrouble == ORVEL_TROUBLE_NO_SAMPLE_OBJECT) throw std::bad_alloc();
  ComPtr<MediaSample> sample = MakeCom<MediaSample>(std::move(block));
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(streamFrame_++) *
                         std::chrono::duration_cast<std::chrono::duration<REFERENCE_TIME, std::ratio<1, 10000000>>>(
                             interval_)
                             .count();
  REFERENCE_TIME end = start + 1;
  sample->SetTime(&start, &end);
  ++frameNumber_;
  DeviceObservations& seen = *device_.observations;
  seen.lastDeliveryNs.store(MonotonicNs(), std::memory_order_relaxed);
  pin_.Deliver(sample.Get());
  seen.framesDelivered.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace standin

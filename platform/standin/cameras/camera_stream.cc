// The streaming thread of a camera: GStreamer's frames into the graph.
#include <new>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/standin/cameras/camera_filter.h"

namespace standin {
namespace {

using Clock = CameraStream::Clock;

// How long one pull waits: also how soon a stop, a loss or an error is seen.
constexpr GstClockTime kPullTimeout = 50 * GST_MSECOND;
// A camera that has given no frame this long after starting never will.
constexpr auto kFirstFrameLimit = std::chrono::seconds(10);
constexpr std::chrono::milliseconds kShortestStall{200}, kLongestStall{600};
constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4);  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)

// Errors of the device itself (gone, unreadable) count as its loss.
bool IsDeviceError(const GError* error) {
  return error && error->domain == GST_RESOURCE_ERROR && error->code != GST_RESOURCE_ERROR_SETTINGS &&
         error->code != GST_RESOURCE_ERROR_NO_SPACE_LEFT;
}

}  // namespace

CameraStream::CameraStream(const CameraDevice& device, BaseOutputPin& pin, BaseFilter& filter)
    : device_(device), pin_(pin), filter_(filter) {}

CameraStream::~CameraStream() { Stop(); }

void CameraStream::AbandonAfterFork() {
  // Still referenced, so that no leak check counts them, and never freed.
  static auto* abandoned = new std::vector<void*>;
  if (thread_.joinable()) abandoned->push_back(new std::thread(std::move(thread_)));
  abandoned->push_back(pipeline_.Release());
  abandoned->push_back(sink_.Release());
  abandoned->push_back(bus_.Release());
  stopping_.store(false);
  running_.store(false);
}

void CameraStream::Start(const CameraMode& mode) {
  Stop();
  if (!EnsureGstreamer()) {
    // A forked child's camera: nothing can stream.
    thread_ = std::thread(&CameraStream::Loop, this, false);
    return;
  }
  // A PipeWire node that goes away leaves its stream stalled, without a word:
  // a few frames' time without one, ask the monitor whether it is still there.
  auto interval = std::chrono::duration<double>(static_cast<double>(mode.rateDenominator) / mode.rateNumerator);
  stallLimit_ = std::chrono::duration_cast<Clock::duration>(
      std::min<std::chrono::duration<double>>(std::max<std::chrono::duration<double>>(3 * interval, kShortestStall),
                                              kLongestStall));
  bool started = false;
  pipeline_.Reset(gst_pipeline_new(nullptr));
  GstElement* source = device_.CreateSource();
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (pipeline_ && source && filter && sink) {
    GstCapsRef caps = CapsOfMode(mode);
    g_object_set(filter, "caps", caps.Get(), nullptr);
    // The newest frames only, and never held back to the clock: the engine
    // keeps what it needs.
    g_object_set(sink, "sync", FALSE, "max-buffers", 2u, "drop", TRUE, nullptr);
    sink_ = KeepRef(sink);
    gst_bin_add_many(GST_BIN(pipeline_.Get()), source, filter, sink, nullptr);  // the bin's now
    bus_.Reset(gst_element_get_bus(pipeline_.Get()));
    // Live sources do not preroll: the change completes when frames flow, and
    // the thread bounds the wait for the first one.
    started = gst_element_link_many(source, filter, sink, nullptr) &&
              gst_element_set_state(pipeline_.Get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  } else {
    for (GstElement* orphan : {source, filter, sink}) {
      if (orphan) gst_object_unref(gst_object_ref_sink(orphan));
    }
  }
  stopping_.store(false);
  running_.store(false);
  thread_ = std::thread(&CameraStream::Loop, this, started);
}

void CameraStream::Stop() {
  if (thread_.joinable()) {
    stopping_.store(true);
    thread_.join();
  }
  if (pipeline_) gst_element_set_state(pipeline_.Get(), GST_STATE_NULL);
  sink_.Reset();
  bus_.Reset();
  pipeline_.Reset();
  running_.store(false);
}

void CameraStream::Loop(bool started) {
  const Clock::time_point start = Clock::now();
  Clock::time_point progress = start;  // the last frame, or the start
  bool flowing = false;
  long failure = started ? 0 : EC_ERRORABORT;
  HRESULT hr = started ? S_OK : E_FAIL;
  while (!stopping_.load()) {
    if (!failure) failure = CheckMessages(&hr);
    const Clock::time_point now = Clock::now();
    if (!failure && now - progress > stallLimit_) {
      if (!device_.StillThere()) failure = EC_DEVICE_LOST;
      progress = Clock::now();  // and ask again a stall later
    }
    if (!failure && !flowing && now - start > kFirstFrameLimit) {
      failure = EC_ERRORABORT;
      hr = kTimedOut;
    }
    if (failure) {
      if (failure > 0) {
        // Let go of the device at once: a source left connected to a PipeWire
        // that then goes away can crash in its own thread.
        if (pipeline_) gst_element_set_state(pipeline_.Get(), GST_STATE_NULL);
        // Once: the graph's owner decides what happens next; until then, idle.
        Notify(failure, hr);
      }
      failure = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    GstSampleRef sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.Get()), kPullTimeout));
    if (!sample) continue;
    flowing = true;
    progress = Clock::now();
    // No memory (a block, or the sample around it) ends the stream, and
    // nothing may leave this thread, where it would terminate.
    bool delivered = true;
    try {
      delivered = !running_.load(std::memory_order_acquire) || Deliver(sample.Get());
    } catch (const std::bad_alloc&) {
      delivered = false;
    }
    if (!delivered) {
      failure = EC_ERRORABORT;
      hr = E_OUTOFMEMORY;
    }
  }
}

long CameraStream::CheckMessages(HRESULT* hr) {
  constexpr auto kTrouble = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
  if (bus_) {
    if (GstMessageRef message{gst_bus_pop_filtered(bus_.Get(), kTrouble)}) {
      // The end of a camera's stream: the camera is gone.
      if (GST_MESSAGE_TYPE(message.Get()) == GST_MESSAGE_EOS) return EC_DEVICE_LOST;
      GError* raw = nullptr;
      gst_message_parse_error(message.Get(), &raw, nullptr);
      GErrorRef error(raw);
      if (IsDeviceError(error.Get())) return EC_DEVICE_LOST;
      *hr = E_FAIL;
      return EC_ERRORABORT;
    }
  }
  return 0;
}

bool CameraStream::Deliver(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!buffer) return true;
  gsize size = gst_buffer_get_size(buffer);
  if (size == 0 || size > static_cast<gsize>(LONG_MAX)) return true;
  ComPtr<SampleBlock> block = pool_.Take(static_cast<long>(size));
  if (!block) return false;
  // The one copy: GStreamer's buffer goes back to the camera at once.
  gst_buffer_extract(buffer, 0, block->MutableData(), size);
  ComPtr<MediaSample> media(new MediaSample(std::move(block)));
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(GST_BUFFER_PTS(buffer) / 100);
    REFERENCE_TIME end = start + (GST_BUFFER_DURATION_IS_VALID(buffer)
                                      ? static_cast<REFERENCE_TIME>(GST_BUFFER_DURATION(buffer) / 100)
                                      : 1);
    media->SetTime(&start, &end);
  }
  pin_.Deliver(media.Get());
  return true;
}

void CameraStream::Notify(long code, HRESULT hr) {
  LONG_PTR param1 = code == EC_DEVICE_LOST
                        ? reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(&filter_)))
                        : static_cast<LONG_PTR>(hr);
  filter_.NotifyEvent(code, param1, 0);
}

}  // namespace standin

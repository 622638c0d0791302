// A floor for a Python loop on a PipeWire camera: the bare consumer's stream,
// its process callback on PipeWire's data thread (PW_STREAM_FLAG_RT_PROCESS),
// reading each frame's sequence number and stamp, queueing the buffer back
// and waking, through a futex, a Python thread blocked in pipewire_floor_wait
// (through ctypes, which lets go of the interpreter lock meanwhile). What the
// Python loop costs beyond it is the interpreter's, whatever library hands
// it the frames.
//
//   pipewire_floor_open(NODE, "YUY2"|"BGRx", WIDTH, HEIGHT, FPS)  0 when connected
//   pipewire_floor_wait(&sequence, &stamp, TIMEOUT_MS)            1 a frame, 0 none in time
//   pipewire_floor_close()
#include <linux/futex.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

pw_thread_loop* loop = nullptr;
pw_stream* stream = nullptr;
// The newest frame's, written by the data thread before `frames` moves on.
std::atomic<uint64_t> sequence{0}, stamp{0};
std::atomic<uint32_t> frames{0};  // a futex word: one more a frame
std::atomic<int> sleepers{0};
uint32_t taken = 0;  // the waiter's

void OnProcess(void*) {
  pw_buffer* b = pw_stream_dequeue_buffer(stream);
  if (!b) return;
  spa_data& d = b->buffer->datas[0];
  if (d.data && d.chunk->size >= 16 && d.chunk->offset <= d.maxsize && d.chunk->size <= d.maxsize - d.chunk->offset) {
    const auto* bytes = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    sequence.store(value, std::memory_order_relaxed);
    std::memcpy(&value, bytes + 8, 8);
    stamp.store(value, std::memory_order_relaxed);
    frames.fetch_add(1);
    if (sleepers.load() > 0) syscall(SYS_futex, &frames, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  pw_stream_queue_buffer(stream, b);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pipewire_floor_open(const char* node, const char* format_name, int width, int height, int fps) {
  pw_init(nullptr, nullptr);
  loop = pw_thread_loop_new("floor", nullptr);
  static pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.process = OnProcess;
  spa_video_format format = std::strcmp(format_name, "BGRx") == 0 ? SPA_VIDEO_FORMAT_BGRx : SPA_VIDEO_FORMAT_YUY2;
  spa_rectangle size = SPA_RECTANGLE(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  spa_fraction rate = SPA_FRACTION(static_cast<uint32_t>(fps), 1);
  pw_thread_loop_lock(loop);
  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                           PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT, node, nullptr);
  stream = pw_stream_new_simple(pw_thread_loop_get_loop(loop), "python floor", props, &events, nullptr);
  uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
      SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
  const int result = pw_stream_connect(
      stream, PW_DIRECTION_INPUT, PW_ID_ANY,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
      params, 1);
  pw_thread_loop_unlock(loop);
  pw_thread_loop_start(loop);
  taken = frames.load();
  return result;
}

extern "C" __attribute__((visibility("default"))) int pipewire_floor_wait(uint64_t* sequence_out, uint64_t* stamp_out, int timeout_ms) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000;
  deadline.tv_nsec += (timeout_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    const uint32_t now = frames.load();
    if (now != taken) {
      taken = now;
      *sequence_out = sequence.load(std::memory_order_relaxed);
      *stamp_out = stamp.load(std::memory_order_relaxed);
      return 1;
    }
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    long left_ns = (deadline.tv_sec - t.tv_sec) * 1000000000L + (deadline.tv_nsec - t.tv_nsec);
    if (left_ns <= 0) return 0;
    timespec left{left_ns / 1000000000L, left_ns % 1000000000L};
    sleepers.fetch_add(1);
    syscall(SYS_futex, &frames, FUTEX_WAIT_PRIVATE, now, &left, nullptr, 0);
    sleepers.fetch_sub(1);
  }
}

extern "C" __attribute__((visibility("default"))) void pipewire_floor_close() {
  pw_thread_loop_lock(loop);
  pw_stream_destroy(stream);
  pw_thread_loop_unlock(loop);
  pw_thread_loop_stop(loop);
  pw_thread_loop_destroy(loop);
  pw_deinit();
}

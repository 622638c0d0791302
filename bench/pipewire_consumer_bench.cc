// The floor for the camera figures: a bare consumer on PipeWire's stream API,
// written as PipeWire's own examples are (a thread loop owns the connection;
// the process callback dequeues, uses and queues back a buffer), taking frames
// from our virtual camera run with its "stamp" option.
//
//   pipewire_consumer_bench NODE[,NODE...] FORMAT WIDTH HEIGHT FPS FRAMES
//       NODE: a camera's node.name, one stream each, all on the one thread
//       loop; FORMAT: YUY2 or BGRx
//
// Prints, over FRAMES frames (of all the cameras together) after the first:
// process CPU per frame (all threads), the frame's age when the callback
// holds it (from the camera's CLOCK_MONOTONIC stamp in bytes 8-15) at p50,
// p90 and p99, and frames missed (gaps in each camera's sequence number,
// bytes 0-7).
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Consumer;

struct Stream {
  Consumer* consumer = nullptr;
  pw_stream* stream = nullptr;
  uint64_t lastSequence = 0;
  bool started = false;
};

struct Consumer {
  pw_thread_loop* loop = nullptr;
  long wanted = 0;
  long seen = 0;
  long missed = 0;
  std::vector<double> agesUs;
  double cpuStart = 0, cpuEnd = 0;
  bool done = false;
};

double NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double ProcessCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void OnProcess(void* data) {
  auto* s = static_cast<Stream*>(data);
  Consumer* c = s->consumer;
  pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
  if (!b) return;
  spa_data& d = b->buffer->datas[0];
  if (!c->done && d.data && d.chunk->size >= 16 && d.chunk->offset <= d.maxsize &&
      d.chunk->size <= d.maxsize - d.chunk->offset) {
    const auto* bytes = static_cast<const uint8_t*>(d.data) + d.chunk->offset;
    uint64_t sequence = 0, stamp = 0;
    std::memcpy(&sequence, bytes, 8);
    std::memcpy(&stamp, bytes + 8, 8);
    double age = (NowNs() - static_cast<double>(stamp)) / 1e3;
    if (c->seen == 0) {
      c->cpuStart = ProcessCpuSeconds();
    } else {
      c->agesUs.push_back(age);
    }
    if (s->started && sequence > s->lastSequence + 1) c->missed += static_cast<long>(sequence - s->lastSequence - 1);
    s->started = true;
    s->lastSequence = sequence;
    if (++c->seen > c->wanted) {
      c->cpuEnd = ProcessCpuSeconds();
      c->done = true;
      pw_thread_loop_signal(c->loop, false);
    }
  }
  pw_stream_queue_buffer(s->stream, b);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s NODE[,NODE...] YUY2|BGRx WIDTH HEIGHT FPS FRAMES\n", argv[0]);
    return 2;
  }
  Consumer c;
  c.wanted = std::atol(argv[6]);
  spa_video_format format = std::strcmp(argv[2], "BGRx") == 0 ? SPA_VIDEO_FORMAT_BGRx : SPA_VIDEO_FORMAT_YUY2;
  spa_rectangle size = SPA_RECTANGLE(static_cast<uint32_t>(std::atoi(argv[3])), static_cast<uint32_t>(std::atoi(argv[4])));
  spa_fraction rate = SPA_FRACTION(static_cast<uint32_t>(std::atoi(argv[5])), 1);

  pw_init(&argc, &argv);
  c.loop = pw_thread_loop_new("consumer", nullptr);
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.process = OnProcess;
  std::vector<std::string> nodes;
  for (std::string list = argv[1];;) {
    const size_t comma = list.find(',');
    nodes.push_back(list.substr(0, comma));
    if (comma == std::string::npos) break;
    list.erase(0, comma + 1);
  }
  std::vector<std::unique_ptr<Stream>> streams;
  pw_thread_loop_lock(c.loop);
  for (const std::string& node : nodes) {
    streams.emplace_back(new Stream);
    Stream* s = streams.back().get();
    s->consumer = &c;
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT, node.c_str(), nullptr);
    s->stream = pw_stream_new_simple(pw_thread_loop_get_loop(c.loop), "bare consumer", props, &events, s);
    uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
    pw_stream_connect(s->stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  }
  pw_thread_loop_start(c.loop);
  timespec deadline;
  pw_thread_loop_get_time(c.loop, &deadline, static_cast<int64_t>(c.wanted / (rate.num * static_cast<long>(nodes.size())) + 10) * SPA_NSEC_PER_SEC);
  while (!c.done) {
    if (pw_thread_loop_timed_wait_full(c.loop, &deadline) != 0) break;
  }
  bool complete = c.done;
  for (auto& s : streams) pw_stream_destroy(s->stream);
  pw_thread_loop_unlock(c.loop);
  pw_thread_loop_stop(c.loop);
  pw_thread_loop_destroy(c.loop);
  pw_deinit();
  if (!complete) {
    std::fprintf(stderr, "%s: %ld of %ld frames in time\n", argv[0], c.seen, c.wanted);
    return 1;
  }
  std::printf("frames %ld\n", c.wanted);
  std::printf("missed %ld\n", c.missed);
  std::printf("process_cpu_us_per_frame %.1f\n", (c.cpuEnd - c.cpuStart) / static_cast<double>(c.wanted) * 1e6);
  std::printf("age_p50_us %.1f\n", Percentile(c.agesUs, 0.5));
  std::printf("age_p90_us %.1f\n", Percentile(c.agesUs, 0.9));
  std::printf("age_p99_us %.1f\n", Percentile(c.agesUs, 0.99));
  return 0;
}

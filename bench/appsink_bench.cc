// The floor for a camera's frames: GStreamer's own source into an appsink,
// each sample pulled and its bytes copied once, as Orvel's camera filter does,
// with nothing above it. Prints frames/s and CPU per frame.
//
//   appsink_bench NODE-NAME CAPS FRAMES
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double Seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NODE-NAME CAPS FRAMES\n", argv[0]);
    return 2;
  }
  gst_init(nullptr, nullptr);
  std::string description = std::string("pipewiresrc target-object=\"") + argv[1] + "\" ! " + argv[2] +
                            " ! appsink name=sink sync=false max-buffers=2 drop=true";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    std::fprintf(stderr, "appsink_bench: %s\n", error ? error->message : "no pipeline");
    return 1;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  const int frames = std::atoi(argv[3]);
  double start = Seconds(CLOCK_MONOTONIC);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<unsigned char> copy;
  int got = 0;
  double firstWall = 0, firstThreadCpu = 0, firstProcessCpu = 0;
  while (got <= frames) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
    if (!sample) {
      std::fprintf(stderr, "appsink_bench: no frame within 5 s\n");
      return 1;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    copy.resize(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, copy.data(), copy.size());
    gst_sample_unref(sample);
    if (got == 0) {
      // Timing starts at the first frame, as a script's loop does.
      firstWall = Seconds(CLOCK_MONOTONIC);
      firstThreadCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
      firstProcessCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
      std::printf("first_frame_s %.4f\n", firstWall - start);
    }
    ++got;
  }
  double wall = Seconds(CLOCK_MONOTONIC) - firstWall;
  std::printf("frames_per_s %.2f\n", frames / wall);
  std::printf("thread_cpu_us_per_frame %.2f\n", (Seconds(CLOCK_THREAD_CPUTIME_ID) - firstThreadCpu) / frames * 1e6);
  std::printf("process_cpu_us_per_frame %.2f\n",
              (Seconds(CLOCK_PROCESS_CPUTIME_ID) - firstProcessCpu) / frames * 1e6);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return 0;
}

// Wake latency from a sample's delivery to the return of WaitForNextFrame,
// beside a bare condition-variable hand-off between two threads on this machine.
// Prints figures; the target is a median within 2x of the bare hand-off.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

#include "capture/dshow_video_capture.h"
#include "platform/testing/scenario.h"

namespace {

constexpr int kSamples = 2000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU time of the calling thread, in ns.
int64_t ThreadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Figures {
  double median_us;
  double p99_us;
  double cpu_per_wake_us;  // the waiting thread's CPU time per wake
};

Figures Summarise(std::vector<int64_t> ns, int64_t cpu_ns) {
  double cpu = static_cast<double>(cpu_ns) / ns.size() / 1e3;
  std::sort(ns.begin(), ns.end());
  return {ns[ns.size() / 2] / 1e3, ns[ns.size() * 99 / 100] / 1e3, cpu};
}

// One thread stamps the time and notifies every 2 ms; the other measures when it
// wakes. Stamps are numbered, so a late consumer measures the newest one instead
// of waiting for a signal that merged into an earlier wake.
Figures BareHandoff() {
  std::mutex mutex;
  std::condition_variable ready;
  int64_t stamp = 0;
  int published = 0;
  std::vector<int64_t> latencies;
  std::thread producer([&] {
    for (int i = 1; i <= kSamples; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        std::lock_guard<std::mutex> lock(mutex);
        stamp = NowNs();
        published = i;
      }
      ready.notify_one();
    }
  });
  int64_t cpu = ThreadCpuNs();
  for (int seen = 0; seen < kSamples;) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return published != seen; });
    seen = published;
    latencies.push_back(NowNs() - stamp);
  }
  cpu = ThreadCpuNs() - cpu;
  producer.join();
  return Summarise(latencies, cpu);
}

Figures EngineWake() {
  orvel_scenario_reset();
  orvel_scenario_clear_caps(0);
  orvel_scenario_add_cap(0, ORVEL_CAP_VIDEOINFO, 320, 240, 24, 0, 333333);
  orvel_scenario_set_frame_rate(0, 500.0);
  DShowVideoCapture engine;
  engine.StartCapture();
  std::vector<int64_t> latencies;
  latencies.reserve(kSamples);
  int64_t cpu = ThreadCpuNs();
  for (int i = 0; i < kSamples; ++i) {
    engine.WaitForNextFrame();
    latencies.push_back(NowNs() - orvel_device_last_delivery_ns(0));
  }
  cpu = ThreadCpuNs() - cpu;
  engine.StopCapture();
  return Summarise(latencies, cpu);
}

}  // namespace

int main() {
  Figures bare = BareHandoff();
  Figures engine;
  try {
    engine = EngineWake();
  } catch (const IVideoCapture::Exception& e) {
    std::fprintf(stderr, "engine failed: %s\n", e.message.c_str());
    return 1;
  }
  std::printf("%-52s %9.1f us (p99 %.1f us)\n", "bare condition-variable hand-off: median", bare.median_us,
              bare.p99_us);
  std::printf("%-52s %9.1f us (p99 %.1f us)\n", "delivery to WaitForNextFrame return: median", engine.median_us,
              engine.p99_us);
  std::printf("%-52s %9.1f us\n", "bare hand-off: waiting thread's CPU per wake", bare.cpu_per_wake_us);
  std::printf("%-52s %9.1f us\n", "WaitForNextFrame: waiting thread's CPU per frame", engine.cpu_per_wake_us);
  double ratio = engine.median_us / bare.median_us;
  std::printf("%-52s %9.2fx   target <= 2x: %s\n", "wake median / bare hand-off median", ratio,
              ratio <= 2.0 ? "met" : "MISSED");
  return 0;
}

// Windows sample memory and frame rates, run under Wine (or Windows):
// - the cost of acquiring a 1080p frame in BufferCB (one copy into a pooled
//   block) beside a plain memcpy of the frame, on one thread; target within 1.2x;
// - frames per second at 1080p through the platform's graph: the fake device
//   rendered straight to a null renderer, then the engine's loop
//   (StartCapture, WaitForNextFrame ...); target at least 0.9x of the device.
// Prints figures.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "capture/dshow_video_capture.h"
#include "capture/tests/test_device.h"
#include "platform/com_ptr.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr long kFrameBytes = kWidth * kHeight * 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Median of `rounds` timings of `frames` calls of f, in us per call.
template <class F>
double MedianMicros(int rounds, int frames, F&& f) {
  std::vector<double> per;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < frames; ++i) f(i);
    per.push_back(Seconds(Clock::now() - start) * 1e6 / frames);
  }
  std::sort(per.begin(), per.end());
  return per[per.size() / 2];
}

void CopyCost() {
  // Run on a thread of its own, as BufferCB is, so its pool is a fresh one.
  std::thread([] {
    std::vector<BYTE> source(kFrameBytes), plain(kFrameBytes);
    for (long i = 0; i < kFrameBytes; ++i) source[i] = static_cast<BYTE>(i * 7);
    source[0] = 0;
    volatile BYTE sink = 0;
    double memcpyUs = MedianMicros(9, 40, [&](int i) {
      source[0] = static_cast<BYTE>(i);
      std::memcpy(plain.data(), source.data(), kFrameBytes);
      sink = plain[kFrameBytes - 1];
    });
    // The engine gives a frame back before it asks for the next one, so the
    // pool hands out the same warm block each time.
    double acquireUs = MedianMicros(9, 40, [&](int i) {
      source[0] = static_cast<BYTE>(i);
      ISampleMemory* memory = nullptr;
      if (FAILED(AcquireSampleMemory(source.data(), kFrameBytes, &memory)) || !memory) std::abort();
      sink = memory->Data()[kFrameBytes - 1];
      memory->Release();
    });
    (void)sink;
    std::printf("1080p RGB24 frame (%ld bytes) on the streaming thread:\n", kFrameBytes);
    std::printf("  plain memcpy               %8.1f us\n", memcpyUs);
    std::printf("  AcquireSampleMemory (copy) %8.1f us   ratio %.2fx (target <= 1.2x)\n", acquireUs,
                acquireUs / memcpyUs);
  }).join();
}

// The device's own rate: its capture pin rendered straight to a null renderer
// in the platform's graph, for `seconds`; with `grabber`, through a sample
// grabber set up as the engine sets it, without a callback.
double DeviceAloneFps(TestDevice& device, double seconds, bool grabber) {
  CoInitialize(nullptr);
  double fps = 0;
  {
    ComPtr<ICreateDevEnum> devices;
    ComPtr<IEnumMoniker> monikers;
    ComPtr<IMoniker> moniker;
    ComPtr<IBaseFilter> capture, renderer, grabberFilter;
    ComPtr<ISampleGrabber> sampleGrabber;
    AM_MEDIA_TYPE video;
    std::memset(&video, 0, sizeof(video));
    video.majortype = MEDIATYPE_Video;
    video.formattype = FORMAT_VideoInfo;
    ComPtr<IGraphBuilder> graph;
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IMediaControl> control;
    ULONG fetched = 0;
    const DWORD ctx = CLSCTX_INPROC_SERVER;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, ctx, IID_ICreateDevEnum, devices.ReceiveVoid())) ||
        devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0) != S_OK ||
        monikers->Next(1, moniker.Receive(), &fetched) != S_OK ||
        FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, capture.ReceiveVoid())) ||
        FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, ctx, IID_IBaseFilter, renderer.ReceiveVoid())) ||
        FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, ctx, IID_IGraphBuilder, graph.ReceiveVoid())) ||
        FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, ctx, IID_ICaptureGraphBuilder2,
                                builder.ReceiveVoid())) ||
        FAILED(builder->SetFiltergraph(graph.Get())) || FAILED(graph->AddFilter(capture.Get(), L"Capture")) ||
        FAILED(graph->AddFilter(renderer.Get(), L"Null Renderer")) ||
        (grabber && (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, ctx, IID_IBaseFilter,
                                             grabberFilter.ReceiveVoid())) ||
                     FAILED(grabberFilter.Query(IID_ISampleGrabber, sampleGrabber)) ||
                     FAILED(sampleGrabber->SetMediaType(&video)) || FAILED(sampleGrabber->SetBufferSamples(TRUE)) ||
                     FAILED(graph->AddFilter(grabberFilter.Get(), L"Sample Grabber")))) ||
        FAILED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(), grabberFilter.Get(),
                                     renderer.Get())) ||
        FAILED(graph.Query(IID_IMediaControl, control))) {
      std::printf("  could not build the device-only graph\n");
    } else {
      int64_t before = device.FramesDelivered(0);
      auto start = Clock::now();
      control->Run();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      int64_t frames = device.FramesDelivered(0) - before;
      double elapsed = Seconds(Clock::now() - start);
      control->Stop();
      fps = frames / elapsed;
    }
  }
  CoUninitialize();
  return fps;
}

// Frames per second that the engine's loop takes, and (deliveredFps) that the
// device delivers meanwhile.
double EngineLoopFps(TestDevice& device, double seconds, int64_t* frameBytes, double* deliveredFps) {
  DShowVideoCapture capture;
  capture.StartCapture();
  *frameBytes = capture.GetCurrentFrameSize();
  int64_t frames = 0;
  int64_t before = device.FramesDelivered(0);
  auto start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    capture.WaitForNextFrame();
    ++frames;
  }
  double elapsed = Seconds(Clock::now() - start);
  double fps = frames / elapsed;
  *deliveredFps = (device.FramesDelivered(0) - before) / elapsed;
  capture.StopCapture();
  return fps;
}

}  // namespace

int main() {
  CopyCost();

  std::unique_ptr<TestDevice> device = TestDevice::Create();
  device->Reset();
  TestFormat fullHd;
  fullHd.format.width = kWidth;
  fullHd.format.height = kHeight;
  fullHd.format.bitsPerPixel = 24;
  device->SetFormats(0, {fullHd});

  for (double rate : {0.0, 60.0}) {
    device->SetFrameRate(0, rate);
    if (rate == 0)
      std::printf("1080p RGB24, the device unthrottled:\n");
    else
      std::printf("1080p RGB24, the device at %.0f frames/s:\n", rate);
    double alone = DeviceAloneFps(*device, 2.0, false);
    double grabbed = DeviceAloneFps(*device, 2.0, true);
    int64_t bytes = 0;
    double delivered = 0;
    double engine = EngineLoopFps(*device, 2.0, &bytes, &delivered);
    std::printf("  device -> null renderer         %7.1f frames/s\n", alone);
    std::printf("  device -> grabber -> renderer   %7.1f frames/s\n", grabbed);
    std::printf("  device -> engine's graph        %7.1f frames/s\n", delivered);
    std::printf("  engine loop (%lld-byte frames) %7.1f frames/s   ratio %.2fx of the device alone (target >= 0.9x)\n",
                static_cast<long long>(bytes), engine, alone > 0 ? engine / alone : 0.0);
  }
  device->Reset();
  return 0;
}

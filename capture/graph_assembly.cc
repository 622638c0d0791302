// Building, taking apart, connecting again and tearing down the capture graph.
#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/com_create.h"
#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"
#include "capture/media_type.h"

std::unique_ptr<IVideoCapture> IVideoCapture::Open(const DeviceChoice& device) {
  return std::make_unique<DShowVideoCapture>(device);
}

DShowVideoCapture::DShowVideoCapture() : DShowVideoCapture(DeviceChoice()) {}

DShowVideoCapture::DShowVideoCapture(const DeviceChoice& device) {
  ComCall call("DShowVideoCapture::ctor - Failed to initialize COM");
  try {
    Assemble(device);
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

void DShowVideoCapture::Assemble(const DeviceChoice& device) {
  CreateFilters(device);
  if (FAILED(CreateComObject(CLSID_FilterGraph, IID_IGraphBuilder, graph)) || !graph)
    Fail("DShowVideoCapture::ctor - Could not create FilterGraph");
  if (FAILED(CreateComObject(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, graphBuilder)) || !graphBuilder)
    Fail("DShowVideoCapture::ctor - Could not create CaptureGraphBuilder2");
  if (FAILED(graphBuilder->SetFiltergraph(graph.Get())))
    Fail("DShowVideoCapture::ctor - Failed to assign the filter graph to the graph builder");
  if (FAILED(graph.Query(IID_IMediaControl, mediaControl)) || !mediaControl)
    Fail("DShowVideoCapture::ctor - Failed to obtain IMediaControl interface");
  // A graph without an event queue still captures; its trouble just cannot
  // end a wait.
  if (FAILED(graph.Query(IID_IMediaEvent, mediaEvent))) mediaEvent.Reset();
  DisconnectAllFilters();
  ConnectAllFilters();
}

DShowVideoCapture::~DShowVideoCapture() {
  ComCall call;
  ReleaseAll();
}

void DShowVideoCapture::ReleaseAll() {
  if (mediaControl) mediaControl->Stop();
  ForgetFrames();
  mediaEvent.Reset();
  mediaControl.Reset();
  graphBuilder.Reset();
  graph.Reset();
  ReleaseFilters();
}

void DShowVideoCapture::CreateFilters(const DeviceChoice& device) {
  captureFilter = ComPtr<IBaseFilter>::Attach(CreateCaptureDevice(device));

  if (FAILED(CreateComObject(CLSID_SampleGrabber, IID_IBaseFilter, grabberFilter)) || !grabberFilter)
    Fail("DShowVideoCapture::CreateFilters - Could not create sample grabber");
  if (FAILED(grabberFilter.Query(IID_ISampleGrabber, sampleGrabber)) || !sampleGrabber)
    Fail("DShowVideoCapture::CreateFilters - Could not obtain interface to sample grabber");

  // Any video whose format block is a VIDEOINFOHEADER, whatever its subtype.
  AM_MEDIA_TYPE accepted;
  std::memset(&accepted, 0, sizeof(accepted));
  accepted.majortype = MEDIATYPE_Video;
  accepted.subtype = GUID_NULL;
  accepted.formattype = FORMAT_VideoInfo;
  if (FAILED(sampleGrabber->SetMediaType(&accepted)))
    Fail("DShowVideoCapture::CreateFilters - Failed to set desired media type for sample grabber");
  if (FAILED(sampleGrabber->SetBufferSamples(TRUE)))
    Fail("DShowVideoCapture::CreateFilters - Failed to enable sample buffering on the sample grabber");

  callback = SampleGrabberCallback::Create();
  // 1: call BufferCB with each sample's bytes, not SampleCB.
  if (FAILED(sampleGrabber->SetCallback(callback.Get(), 1)))
    Fail("DShowVideoCapture::CreateFilters - Failed to set callback");

  if (FAILED(CreateComObject(CLSID_NullRenderer, IID_IBaseFilter, nullRenderer)) || !nullRenderer)
    Fail("DShowVideoCapture::CreateFilters - Could not create the NullRenderer");
}

void DShowVideoCapture::DisconnectAllFilters() {
  mediaControl->Stop();
  // Frames of a graph being taken apart are not shown any more.
  capturing = false;
  ForgetFrames();

  ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Receive())) || !filters)
    Fail("DShowVideoCapture::DisconnectAllFilters - Failed to enumerate the graph filters");
  readyToRun = false;

  // After a removal the enumerator starts again from the first filter left.
  // Each filter is asked to leave once per walk: one that stays, whatever
  // RemoveFilter said, is stepped over afterwards, so the walk ends.
  std::vector<ComPtr<IBaseFilter>> tried;
  ComPtr<IBaseFilter> filter;
  ULONG fetched = 0;
  while (filters->Next(1, filter.Receive(), &fetched) == S_OK && filter) {
    bool seen = std::any_of(tried.begin(), tried.end(),
                            [&](const ComPtr<IBaseFilter>& f) { return f.Get() == filter.Get(); });
    if (seen) continue;
    tried.push_back(filter);
    HRESULT removed = graph->RemoveFilter(filter.Get());
    filter.Reset();
    if (SUCCEEDED(removed)) filters->Reset();
  }

  if (FAILED(graph->AddFilter(captureFilter.Get(), L"Capture Filter")))
    Fail("DShowVideoCapture::DisconnectAllFilters - Failed to add the capture filter to the filter graph");
  if (FAILED(graph->AddFilter(grabberFilter.Get(), L"Sample Grabber Filter")))
    Fail("DShowVideoCapture::DisconnectAllFilters - Failed to add the sample grabber to the filter graph");
  if (FAILED(graph->AddFilter(nullRenderer.Get(), L"Null Renderer Filter")))
    Fail("DShowVideoCapture::DisconnectAllFilters - Could not add the NullRenderer to the graph");
}

void DShowVideoCapture::ConnectAllFilters() {
  // Building the graph may bring a new crossbar instance: the old reference
  // goes first, and only the one this build brought is kept.
  crossbar.Reset();
  if (FAILED(graphBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, captureFilter.Get(),
                                        grabberFilter.Get(), nullRenderer.Get())))
    Fail("DShowVideoCapture::ConnectAllFilters - Could not render stream");

  // No crossbar upstream is not a failure: the device simply has none.
  if (FAILED(graphBuilder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, captureFilter.Get(), IID_IAMCrossbar,
                                         crossbar.ReceiveVoid())))
    crossbar.Reset();

  CacheVideoFormat();
  readyToRun = true;
}

void DShowVideoCapture::CacheVideoFormat() {
  AM_MEDIA_TYPE type;
  std::memset(&type, 0, sizeof(type));
  if (FAILED(sampleGrabber->GetConnectedMediaType(&type)))
    Fail("DShowVideoCapture::CacheVideoFormat - Failed to obtain connected media type");

  // The grabber admits only VIDEOINFOHEADER connections; a block too short to
  // hold one is treated as no connected type rather than read past its end.
  bool whole = type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER);
  VIDEOINFOHEADER header;
  if (whole) std::memcpy(&header, type.pbFormat, sizeof(header));
  FreeMediaTypeContents(type);
  if (!whole) Fail("DShowVideoCapture::CacheVideoFormat - Failed to obtain connected media type");

  VideoFormat format;
  format.width = header.bmiHeader.biWidth;
  format.height = header.bmiHeader.biHeight;
  format.bitsPerPixel = static_cast<int32_t>(header.bmiHeader.biBitCount);
  format.fourCC = static_cast<int32_t>(header.bmiHeader.biCompression);
  std::lock_guard<std::mutex> lock(currentFormatMutex);
  currentFormat = format;
  currentFrameRate = FramesPerSecond(header.AvgTimePerFrame);
}

VideoFormat DShowVideoCapture::GetCurrentFormat() const {
  std::lock_guard<std::mutex> lock(currentFormatMutex);
  return currentFormat;
}

double DShowVideoCapture::GetFrameRate() const {
  std::lock_guard<std::mutex> lock(currentFormatMutex);
  return currentFrameRate;
}

void DShowVideoCapture::ReconnectAfterFailure() {
  if (readyToRun) return;
  DisconnectAllFilters();
  ConnectAllFilters();
}

void DShowVideoCapture::ReleaseFilters() {
  crossbar.Reset();
  callback.Reset();
  nullRenderer.Reset();
  sampleGrabber.Reset();
  grabberFilter.Reset();
  captureFilter.Reset();
}

int32_t DShowVideoCapture::GetWidth() { return GetCurrentFormat().width; }
int32_t DShowVideoCapture::GetHeight() { return GetCurrentFormat().height; }
int32_t DShowVideoCapture::GetBitsPerPixel() { return GetCurrentFormat().bitsPerPixel; }
int32_t DShowVideoCapture::GetFourCC() { return GetCurrentFormat().fourCC; }

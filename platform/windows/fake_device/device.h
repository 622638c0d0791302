// The fake device's insides: its configuration, the filter, its pin.
#pragma once

#ifndef STRSAFE_NO_DEPRECATE
#define STRSAFE_NO_DEPRECATE
#endif
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_object.h"
#include "platform/windows/fake_device/video_controls.h"

namespace fake {

using orvel::ComInterfaces;
using orvel::ComObject;
using orvel::CreateCom;
using orvel::MakeCom;

constexpr int kDevices = 2;

struct Format {
  int32_t width, height;
  int bits;
  uint32_t fourcc;
  int64_t avgTimePerFrame;
  int32_t minWidth, minHeight, maxWidth, maxHeight, granularityX, granularityY;
  // Intervals SetFormat takes besides avgTimePerFrame; 0, 0: none.
  int64_t minFrameInterval = 0, maxFrameInterval = 0;
};

struct DeviceConfig {
  std::vector<Format> formats;
  int defaultFormat = 0;  // connected before any SetFormat
  int capsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);  // as GetNumberOfCapabilities reports it
  bool crossbar = true;
  bool controls = true;  // IAMVideoProcAmp and IAMCameraControl
  std::vector<long> crossbarInputs, crossbarOutputs;  // PhysicalConnectorType codes
  double framesPerSecond = -1;
  int64_t framesPerRun = -1;
  int trouble = 0;  // ORVEL_TROUBLE_*
  int64_t troubleAt = 0;
};

// The media type SetFormat accepted last, as tests read it back.
struct SetFormatSeen {
  bool seen = false;
  int32_t width = 0, height = 0;
  int bits = 0;
  uint32_t fourcc = 0, sampleSize = 0, sizeImage = 0;
};

class CaptureFilter;
class CrossbarFilter;

// A filter's place in a graph: the graph, not referenced (the graph holds the
// filter), and the filter's name there. The filter's lock guards it.
struct GraphPlace {
  IFilterGraph* graph = nullptr;
  WCHAR name[MAX_FILTER_NAME] = {};

  void Join(IFilterGraph* graph, LPCWSTR name);
  void Fill(FILTER_INFO* info) const;  // references the graph
};

// The DLL's one table of devices. Its lock guards everything but the counters.
struct Devices {
  std::mutex lock;
  DeviceConfig config[kDevices];
  std::vector<CaptureFilter*> live[kDevices];  // in creation order
  std::atomic<int64_t> delivered[kDevices] = {};
  std::wstring name[kDevices];  // friendly names, registered at the next device count
  SetFormatSeen lastSetFormat[kDevices];
  std::atomic<int> registered{0};  // devices [0, registered) are in the category
};
Devices& TheDevices();
// The fake device's own formats and pacing, as the DLL loads.
void ResetConfig(DeviceConfig& config);
// The names devices are registered by, whatever friendly names they show.
extern const wchar_t* const kInstanceName[kDevices];
// Puts devices [0, count) in the video input category and takes the rest out.
HRESULT RegisterDevices(int count);

extern std::atomic<int64_t> gLiveObjects;
extern std::atomic<int64_t> gRouteCalls;  // IAMCrossbar::Route, on every crossbar
// A COM object of the DLL: counts itself while it lives.
struct Counted {
  Counted() { gLiveObjects.fetch_add(1); }
  ~Counted() { gLiveObjects.fetch_sub(1); }
};

extern const CLSID kDeviceClass[kDevices];

// Media types of a format at a size: the caller frees them with FreeType.
bool MakeType(const Format& format, int32_t width, int32_t height, AM_MEDIA_TYPE* type);
bool CopyType(const AM_MEDIA_TYPE& from, AM_MEDIA_TYPE* to);
void FreeType(AM_MEDIA_TYPE& type);
AM_MEDIA_TYPE* NewTypeCopy(const AM_MEDIA_TYPE& from);  // CoTaskMemAlloc'd
IEnumMediaTypes* NewTypeEnum(std::vector<AM_MEDIA_TYPE> types);  // owns them
IEnumPins* NewPinEnum(IBaseFilter* filter, std::vector<IPin*> pins);  // holds the filter

// What the DLL's pins share. A pin lives inside its filter and counts its
// references there. Connect belongs to output pins, ReceiveConnection and the
// stream calls to input pins: a pin of the other direction refuses them.
template <class... More>
class PinBase : public ComInterfaces<IPin, More...> {
 public:
  PinBase(IBaseFilter* filter, const wchar_t* name, PIN_DIRECTION direction)
      : owner_(filter), name_(name), direction_(direction) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    if (!connected_) return S_FALSE;
    connected_->Release();
    connected_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override {
    if (!pPin) return E_POINTER;
    *pPin = connected_;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = owner_;
    owner_->AddRef();
    pInfo->dir = direction_;
    wcscpy(pInfo->achName, name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override {
    if (!pPinDir) return E_POINTER;
    *pPinDir = direction_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* Id) override {
    if (!Id) return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc((wcslen(name_) + 1) * sizeof(WCHAR)));
    if (!*Id) return E_OUTOFMEMORY;
    wcscpy(*Id, name_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return InputOnly(); }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return InputOnly(); }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return InputOnly(); }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  bool connected() const { return connected_ != nullptr; }

 protected:
  IPin* connected_ = nullptr;

 private:
  HRESULT InputOnly() const { return direction_ == PINDIR_INPUT ? S_OK : E_UNEXPECTED; }

  IBaseFilter* const owner_;
  const wchar_t* const name_;
  const PIN_DIRECTION direction_;
};

// The analog media type between a crossbar and its capture filter.
void MakeAnalogType(AM_MEDIA_TYPE* type);

// A pin of the analog link between a crossbar and its capture filter.
class AnalogPin : public PinBase<> {
 public:
  using PinBase::PinBase;
  ~AnalogPin() { Disconnect(); }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override {
    if (!pmt) return E_POINTER;
    MakeAnalogType(pmt);
    return connected_ ? S_OK : VFW_E_NOT_CONNECTED;
  }
};

// The capture filter's analog video input, fed by its crossbar.
class AnalogInputPin final : public AnalogPin {
 public:
  explicit AnalogInputPin(IBaseFilter* filter) : AnalogPin(filter, L"Analog Video In", PINDIR_INPUT) {}

  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
};

// A crossbar (tuner, composite and S-Video in; video decoder out) whose output
// feeds `input`. Created with one reference.
// The device's reference clock, created with one reference.
IReferenceClock* NewDeviceClock();

CrossbarFilter* NewCrossbar(const std::vector<long>& inputs, const std::vector<long>& outputs);
IBaseFilter* AsFilter(CrossbarFilter* crossbar);
IPin* OutputPin(CrossbarFilter* crossbar);
bool InGraph(CrossbarFilter* crossbar);
// The input pin routed to the decoder output, or -1.
long RoutedInput(CrossbarFilter* crossbar);

// The capture pin: output, PIN_CATEGORY_CAPTURE, with the stream configuration.
// It lives inside its filter and counts its references there.
class CapturePin final : public PinBase<IKsPropertySet, IAMStreamConfig> {
 public:
  explicit CapturePin(CaptureFilter* filter);
  ~CapturePin();

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  // IKsPropertySet
  HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override {
    return E_PROP_ID_UNSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                                LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) override;
  HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;
  // IAMStreamConfig
  HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** pmt) override;
  HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) override;
  HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** pmt, BYTE* pSCC) override;

  // The filter's state changes, under the filter's lock.
  HRESULT Activate();  // stopped -> paused: commit the allocator
  // -> running: the thread starts, or delivers again after a pause.
  // Samples are stamped in stream time: the clock's time less tStart.
  void StartStreaming(const DeviceConfig& config, IReferenceClock* clock, REFERENCE_TIME tStart);
  // running -> paused: the thread stays, but delivers nothing. It is not joined:
  // the graph pauses downstream filters first, and a renderer that is paused
  // holds the thread in Receive until it is stopped.
  void PauseStreaming() { delivering_ = false; }
  void Deactivate();  // -> stopped: the thread ends
  // The types the pin offers now: the format set last, else every capability.
  std::vector<AM_MEDIA_TYPE> OfferedTypes();

 private:
  HRESULT TryConnect(IPin* receiver, const AM_MEDIA_TYPE& type);
  void Stream(DeviceConfig config, int device, CrossbarFilter* crossbar, IMediaEventSink* events,
              IReferenceClock* clock, REFERENCE_TIME tStart);

  CaptureFilter* filter_;
  IMemInputPin* input_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
  AM_MEDIA_TYPE type_ = {};       // of the connection, while connected
  AM_MEDIA_TYPE chosen_ = {};     // set by SetFormat, used from the next connection
  bool haveChosen_ = false;
  void StopStreaming();

  std::thread streamer_;
  HANDLE stop_ = nullptr;
  std::atomic<bool> delivering_{false};
};

class CaptureFilter final : public ComObject<IBaseFilter> {
 public:
  CaptureFilter(int device, const DeviceConfig& config);

  // IBaseFilter's chain, IAMVideoProcAmp and IAMCameraControl, and IReferenceClock,
  // answered by the device's clock (a COM object of its own, so the graph's hold
  // on it keeps no filter alive).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override { return E_NOTIMPL; }

  int device() const { return device_; }
  // Queues an event in the graph the filter is in, as a driver's filter does;
  // E_UNEXPECTED outside a graph.
  HRESULT NotifyGraph(long code, LONG_PTR param1, LONG_PTR param2);
  // The graph's event sink, unreferenced (the graph outlives its filters).
  IMediaEventSink* GraphEvents();
  CrossbarFilter* crossbar() const { return crossbar_; }
  const DeviceConfig& config() const { return config_; }
  FILTER_STATE state() const { return state_; }
  std::recursive_mutex& lock() { return lock_; }
  // Names of the filters of the graph joined, or false outside a graph.
  bool GraphFilterNames(std::vector<std::wstring>* names);
  // The Brightness control's value now; any thread.
  long Brightness() { return controls_.Brightness(); }

 private:
  ~CaptureFilter();

  Counted counted_;
  int device_;
  DeviceConfig config_;
  std::recursive_mutex lock_;
  FILTER_STATE state_ = State_Stopped;
  GraphPlace place_;
  IReferenceClock* clock_ = nullptr;
  IReferenceClock* ownClock_ = nullptr;
  CapturePin pin_;
  AnalogInputPin analogIn_;
  // The device's crossbar: one for the filter's life, so routes set while the
  // graph is apart hold at the next connection, as on hardware.
  CrossbarFilter* crossbar_ = nullptr;
  FilterControls controls_{*static_cast<IBaseFilter*>(this)};
};

}  // namespace fake

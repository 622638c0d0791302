// The DirectShow interfaces, structures and identifiers that the engine and the
// stand-in filters use. Names, member orders and signatures follow the Windows
// SDK (where the SDK says `long`, so does this header), but only the methods
// something here calls are declared.
#pragma once

#include "platform/com_interface_ids.h"
#include "platform/emulation/com/com.h"

// Counts 100 ns units, so 10000000 is one second; the grabber divides by that to give its
// callbacks seconds.
typedef LONGLONG REFERENCE_TIME;
// Carries FILTER_STATE values through IMediaControl::GetState.
typedef LONG OAFilterState;

// right and bottom lie one past the last pixel: a 640x480 picture is {0, 0, 640, 480}.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

// biCompression holds either one of these small values or a FourCC. BI_RGB alone does not fix the
// layout; VideoSubtype also needs the bit count to tell RGB24 from RGB32.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

// 40 bytes without padding, the value that goes into biSize. For RGB a positive biHeight means
// bottom-up rows and a negative one top-down rows, so sizes must be computed from its magnitude.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

// Travels as the raw format block of an AM_MEDIA_TYPE and is read back by a cast, so the field
// order and sizes are part of the contract. MediaType::VideoInfo checks formattype and cbFormat
// before casting.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
// Two RECTs of 16 bytes, two DWORDs, an 8-byte time and the 40-byte bitmap header: 32 + 8 + 8 + 40
// = 88.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");

// Matches VIDEOINFOHEADER up to AvgTimePerFrame, but six DWORDs then push bmiHeader from offset 48
// to 72. A block with FORMAT_VideoInfo2 must therefore not be read as the shorter header, whose
// bmiHeader would land on the interlace flags.
struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");

// A plain structure with no destructor, so ownership follows the helpers in media_type.h: whoever
// receives a copy frees pbFormat and releases pUnk. Assigning one to another copies both pointers
// without taking a reference or duplicating the block.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  // May be nonzero while pbFormat is null, so readers have to test both before touching the block.
  ULONG cbFormat;
  BYTE* pbFormat;
};

// The output sizes and their granularities describe a range: a width fits when it is
// MinOutputSize.cx plus a multiple of OutputGranularityX, up to MaxOutputSize.cx. The frame
// intervals are in 100 ns units, so the smallest interval is the highest frame rate.
struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};
// The fields before MinFrameInterval take 100 bytes; 4 bytes of padding align it to 104, and the
// last two LONGs end at 128. Callers of GetStreamCaps pass a bare byte buffer, so this size is
// what they must provide.
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128, "VIDEO_STREAM_CONFIG_CAPS layout");

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Values count up from the two explicit starts: S-Video is 3 and USB video 11, while audio line is
// 0x1001. Inserting a name in the middle would renumber those after it. IAMCrossbar reports these
// numbers as a plain long.
enum PhysicalConnectorType {
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite,
  PhysConn_Video_SVideo,
  PhysConn_Video_RGB,
  PhysConn_Video_YRYBY,
  PhysConn_Video_SerialDigital,
  PhysConn_Video_ParallelDigital,
  PhysConn_Video_SCSI,
  PhysConn_Video_AUX,
  PhysConn_Video_1394,
  PhysConn_Video_USB,
  PhysConn_Video_VideoDecoder,
  PhysConn_Video_VideoEncoder,
  PhysConn_Video_SCART,
  PhysConn_Video_Black,
  PhysConn_Audio_Tuner = 0x1000,
  PhysConn_Audio_Line,
  PhysConn_Audio_Mic,
  PhysConn_Audio_AESDigital,
  PhysConn_Audio_SPDIFDigital,
  PhysConn_Audio_SCSI,
  PhysConn_Audio_AUX,
  PhysConn_Audio_1394,
  PhysConn_Audio_USB,
  PhysConn_Audio_AudioDecoder,
};

// The top bit is set in each failure code, so the literal is unsigned and cast to the signed
// HRESULT; the result is negative, which is what FAILED tests.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
// Returned by the sample grabber when it is asked for its media type before its input pin is
// connected.
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
// The grabber refuses a new callback with this unless the filter is stopped.
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
// From GetCurrentSample this means that buffering is on but the slot holds no sample.
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = static_cast<HRESULT>(0x8004020Du);
// Not a fatal condition for the grabber: it passes time 0.0 to the callback and goes on.
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
// A success code, since its top bit is clear. FAILED does not catch it; a caller that cares about
// the renamed filter has to compare with it explicitly.
constexpr HRESULT VFW_S_DUPLICATE_NAME = static_cast<HRESULT>(0x0004022Du);

// Declared early because the info structures and IPin refer to each other's interfaces by pointer.
struct IFilterGraph;
struct IBaseFilter;
struct IPin;

// By the COM rules for returned pointers, pGraph comes back with a reference that the caller
// releases; it is null for a filter in no graph. The name holds at most 127 characters and its
// terminator.
struct FILTER_INFO {
  WCHAR achName[128];
  IFilterGraph* pGraph;
};

// pFilter likewise carries a reference when it is not null. Forgetting to release it keeps the
// whole filter alive.
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[128];
};

// GetSize is the capacity and GetActualDataLength the bytes in use, which may be fewer. GetPointer
// gives the sample's own memory, not a copy, so hold a reference to the sample for as long as the
// pointer is used.
struct IMediaSample : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** ppBuffer) = 0;
  virtual long STDMETHODCALLTYPE GetSize() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  virtual long STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(long lLen) = 0;
};

// Next hands out allocated structures rather than interfaces, so each one is freed with
// DeleteMediaType, not Release. As with other COM enumerators, S_FALSE means fewer items than
// asked for, and SUCCEEDED alone does not show that an item arrived.
struct IEnumMediaTypes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) = 0;
};

// A connection starts with Connect on the output pin, which then calls ReceiveConnection on the
// input pin. The type given to Connect may be null or partial, with GUID_NULL for what is left
// open. Each pin keeps its own side of the connection, so undoing it takes a Disconnect on both.
struct IPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  // The returned pin is referenced for the caller.
  virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) = 0;
  // Fills the caller's structure with a copy; free its contents with FreeMediaType, not
  // DeleteMediaType, unless the structure itself was task-allocated.
  virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
};

// Receive runs on the streaming thread. The sample is only lent for the call: a filter that keeps
// it, as the grabber does when buffering, must take its own reference.
struct IMemInputPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) = 0;
};

// Each pin returned by Next carries a reference for the caller. pcFetched may be null only when a
// single pin is requested.
struct IEnumPins : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) = 0;
};

struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};

// The graph drives these on its filters; applications use IMediaControl instead. Stop, Pause and
// Run may finish later, and GetState waits up to the given timeout for the change.
struct IMediaFilter : IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
};

// Single inheritance lets one pointer serve as IPersist, IMediaFilter and IBaseFilter, so the
// interface table below lists all three IIDs for it.
struct IBaseFilter : IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) = 0;
  // A null pGraph tells the filter that it is leaving the graph. Filters do not take a reference
  // to the graph, because the graph already holds them and a cycle would keep both alive.
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) = 0;
};

// The graph keeps a reference to each added filter until it is removed. ConnectDirect joins
// exactly the two pins given, whereas IGraphBuilder::Connect may put other filters between them.
struct IFilterGraph : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
  // Affects only the pin given; the peer needs its own call.
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) = 0;
};

struct IGraphBuilder : IFilterGraph {
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) = 0;
};

// Acts on the whole graph. Run and Pause may return S_FALSE while filters are still changing
// state, so test with SUCCEEDED and use GetState to wait.
struct IMediaControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Run() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) = 0;
};

// Graph events: a filter reports trouble to the graph through IMediaEventSink
// (queried from the graph it joined); the graph queues each event behind
// IMediaEvent, whose owner reads them with GetEvent and frees their
// parameters with FreeEventParams.
typedef intptr_t LONG_PTR;
// Pointer-sized, so an event parameter can carry either a number or an interface pointer or BSTR,
// as the codes below show.
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;

constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;     // param1: the HRESULT
constexpr long EC_DEVICE_LOST = 0x1F;    // param1: the device's IUnknown, param2: 0 lost, 1 back
constexpr long EC_ERRORABORTEX = 0x45;   // param1: the HRESULT, param2: a BSTR or 0

// The parameters may own resources. After a successful Notify they belong to the graph's queue,
// and the reader gives them up through FreeEventParams.
struct IMediaEventSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

struct IMediaEvent : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) = 0;
  // E_ABORT when no event came within msTimeout.
  virtual HRESULT STDMETHODCALLTYPE GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                             long msTimeout) = 0;
  // Waits for an event that ends playback and reports which one it was; a timeout gives E_ABORT.
  virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(long msTimeout, long* pEvCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long lEvCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long lEvCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

// Extends IMediaEvent, so both IIDs lead to the same object. The window receives only a message
// that something is queued; the events themselves are still read with GetEvent until it returns
// E_ABORT.
struct IMediaEventEx : IMediaEvent {
  virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, long lMsg, LONG_PTR lInstanceData) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(long lNoNotifyFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(long* lplNoNotifyFlags) = 0;
};

// SetFiltergraph comes first when the application supplies its own graph. pSource is an IUnknown
// because it may be a filter or a single output pin.
struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* pfg) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder** ppfg) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                                 IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf,
                                                  REFIID riid, void** ppint) = 0;
};

struct IBindCtx;

// Names a device without opening it; BindToObject creates the capture filter, while BindToStorage
// reads only its properties. The string from GetDisplayName is task-allocated and freed by the
// caller with CoTaskMemFree.
struct IMoniker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                                 void** ppvResult) = 0;
  // IID_IPropertyBag gives the device's properties ("FriendlyName").
  virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft,
                                                   LPWSTR* ppszDisplayName) = 0;
};

struct IEnumMoniker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** ppenum) = 0;
};

// When the category has no devices the call returns S_FALSE with a null enumerator. That passes
// SUCCEEDED, so check the pointer before using it.
struct ICreateDevEnum : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                                          DWORD dwFlags) = 0;
};

// GetFormat and GetStreamCaps return task-allocated types that the caller frees with
// DeleteMediaType. Ask GetNumberOfCapabilities for the count and structure size first: valid
// indexes run from 0 to count - 1, and for video pSCC points to a VIDEO_STREAM_CONFIG_CAPS.
struct IAMStreamConfig : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** ppmt) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* piCount, int* piSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};

// Inputs and outputs are numbered separately, each from 0, so an index means nothing without its
// side. The output comes first in each routing call.
struct IAMCrossbar : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_PinCounts(long* OutputPinCount, long* InputPinCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE CanRoute(long OutputPinIndex, long InputPinIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE Route(long OutputPinIndex, long InputPinIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRoutedTo(long OutputPinIndex, long* InputPinIndex) = 0;
  // PhysicalType receives a PhysicalConnectorType value.
  virtual HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL IsInputPin, long PinIndex, long* PinIndexRelated,
                                                        long* PhysicalType) = 0;
};

// Controls on a capture filter, queried from the filter itself and callable
// while the graph runs. Values are in the device's own units; a property the
// device lacks gives E_PROP_ID_UNSUPPORTED. Set takes one of the flags.
constexpr HRESULT E_PROP_ID_UNSUPPORTED = static_cast<HRESULT>(0x80070490u);

// Numbered from 0 to 9 in this order and passed as the Property argument of IAMVideoProcAmp, so a
// new name belongs at the end.
enum VideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast,
  VideoProcAmp_Hue,
  VideoProcAmp_Saturation,
  VideoProcAmp_Sharpness,
  VideoProcAmp_Gamma,
  VideoProcAmp_ColorEnable,
  VideoProcAmp_WhiteBalance,
  VideoProcAmp_BacklightCompensation,
  VideoProcAmp_Gain,
};
// Bits, since pCapsFlags from GetRange may combine them: 0x3 means that both modes are available.
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 0x1, VideoProcAmp_Flags_Manual = 0x2 };

// These numbers overlap those of VideoProcAmpProperty: 0 is pan here and brightness there, and the
// compiler cannot tell them apart once they are passed as long.
enum CameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt,
  CameraControl_Roll,
  CameraControl_Zoom,
  CameraControl_Exposure,
  CameraControl_Iris,
  CameraControl_Focus,
};
enum CameraControlFlags { CameraControl_Flags_Auto = 0x1, CameraControl_Flags_Manual = 0x2 };

// Valid values are pMin plus multiples of pSteppingDelta, up to pMax: with a range of 0 to 255 and
// a step of 5, 10 is valid and 12 is not.
struct IAMVideoProcAmp : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta,
                                             long* pDefault, long* pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) = 0;
};

struct IAMCameraControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta,
                                             long* pDefault, long* pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) = 0;
};

extern "C" {
// Declarations only; the values are linked in from one definition each. C linkage keeps the names
// plain, so a definition must use it too.
extern const CLSID CLSID_SystemDeviceEnum;
extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_CaptureGraphBuilder2;
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;
extern const CLSID CLSID_VideoInputDeviceCategory;

extern const IID IID_IPersist;
extern const IID IID_IMediaFilter;
extern const IID IID_IBaseFilter;
extern const IID IID_IPin;
extern const IID IID_IMemInputPin;
extern const IID IID_IMediaSample;
extern const IID IID_IEnumPins;
extern const IID IID_IEnumMediaTypes;
extern const IID IID_IEnumFilters;
extern const IID IID_IFilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaEventSink;
extern const IID IID_ICaptureGraphBuilder2;
extern const IID IID_ICreateDevEnum;
extern const IID IID_IEnumMoniker;
extern const IID IID_IMoniker;
extern const IID IID_IAMStreamConfig;
extern const IID IID_IAMCrossbar;
extern const IID IID_IAMVideoProcAmp;
extern const IID IID_IAMCameraControl;

// Stands for "not given": MatchesPartialType treats it as a wildcard and VideoSubtype returns it
// for layouts it has no subtype for.
extern const GUID GUID_NULL;
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIATYPE_Audio;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID MEDIASUBTYPE_RGB32;
extern const GUID MEDIASUBTYPE_YUY2;
// The format GUIDs say which structure pbFormat points to, so test formattype before casting the
// block.
extern const GUID FORMAT_VideoInfo;
extern const GUID FORMAT_VideoInfo2;
extern const GUID FORMAT_WaveFormatEx;
extern const GUID PIN_CATEGORY_CAPTURE;
extern const GUID PIN_CATEGORY_PREVIEW;
extern const GUID LOOK_UPSTREAM_ONLY;
extern const GUID LOOK_DOWNSTREAM_ONLY;
}

// What each interface answers to in QueryInterface (platform/com_object.h).
ORVEL_INTERFACE_IDS(IMediaSample, IID_IMediaSample)
ORVEL_INTERFACE_IDS(IEnumMediaTypes, IID_IEnumMediaTypes)
ORVEL_INTERFACE_IDS(IPin, IID_IPin)
ORVEL_INTERFACE_IDS(IMemInputPin, IID_IMemInputPin)
ORVEL_INTERFACE_IDS(IEnumPins, IID_IEnumPins)
ORVEL_INTERFACE_IDS(IBaseFilter, IID_IPersist, IID_IMediaFilter, IID_IBaseFilter)
ORVEL_INTERFACE_IDS(IEnumFilters, IID_IEnumFilters)
ORVEL_INTERFACE_IDS(IFilterGraph, IID_IFilterGraph)
ORVEL_INTERFACE_IDS(IGraphBuilder, IID_IFilterGraph, IID_IGraphBuilder)
ORVEL_INTERFACE_IDS(IMediaControl, IID_IMediaControl)
ORVEL_INTERFACE_IDS(IMediaEventSink, IID_IMediaEventSink)
ORVEL_INTERFACE_IDS(IMediaEventEx, IID_IMediaEvent, IID_IMediaEventEx)
ORVEL_INTERFACE_IDS(ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2)
ORVEL_INTERFACE_IDS(IMoniker, IID_IMoniker)
ORVEL_INTERFACE_IDS(IEnumMoniker, IID_IEnumMoniker)
ORVEL_INTERFACE_IDS(ICreateDevEnum, IID_ICreateDevEnum)
ORVEL_INTERFACE_IDS(IAMStreamConfig, IID_IAMStreamConfig)
ORVEL_INTERFACE_IDS(IAMCrossbar, IID_IAMCrossbar)
ORVEL_INTERFACE_IDS(IAMVideoProcAmp, IID_IAMVideoProcAmp)
ORVEL_INTERFACE_IDS(IAMCameraControl, IID_IAMCameraControl)

// The stand-in's GUIDs. The values are the stand-in's own: what matters is that
// each identifier is distinct and the same in every build.
#include "platform/sample_memory.h"
#include "platform/emulation/com/com.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/com/oleauto.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/emulation/graph/strmif.h"

// Data1 spells "orvl"; Data2 gives the kind, Data3 the number within it.
#define ORVEL_GUID(kind, number) \
  { 0x6f72766cu, kind, number, { 0x9a, 0x51, 0x0e, 0x7c, 0x3d, 0x20, 0x11, 0xc4 } }

namespace {
// The kind lands in Data2 and the number in Data3, so numbers may restart at 1 within a kind.
// CLSID_FilterGraph (1, 2) and IID_IPersist (2, 2) share number 2 and differ only in Data2. Two
// kinds with one value would make such pairs equal.
constexpr uint16_t kClass = 1, kInterface = 2, kMedia = 3, kCategory = 4;
}

extern "C" {

// Stands for an unset field: the pins treat a media type with a GUID_NULL field as incomplete.
// Data1 in ORVEL_GUID is nonzero, so no identifier built with it can equal this one.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

const CLSID CLSID_SystemDeviceEnum = ORVEL_GUID(kClass, 1);
const CLSID CLSID_FilterGraph = ORVEL_GUID(kClass, 2);
const CLSID CLSID_CaptureGraphBuilder2 = ORVEL_GUID(kClass, 3);
const CLSID CLSID_SampleGrabber = ORVEL_GUID(kClass, 4);
const CLSID CLSID_NullRenderer = ORVEL_GUID(kClass, 5);
// Numbered among the classes; kCategory below is for pin categories and search directions.
const CLSID CLSID_VideoInputDeviceCategory = ORVEL_GUID(kClass, 6);

// A new interface needs a number not yet used in this kind, because a duplicate would compile and
// make two interfaces indistinguishable by IID.
const IID IID_IUnknown = ORVEL_GUID(kInterface, 1);
const IID IID_IPersist = ORVEL_GUID(kInterface, 2);
const IID IID_IMediaFilter = ORVEL_GUID(kInterface, 3);
const IID IID_IBaseFilter = ORVEL_GUID(kInterface, 4);
const IID IID_IPin = ORVEL_GUID(kInterface, 5);
const IID IID_IMemInputPin = ORVEL_GUID(kInterface, 6);
const IID IID_IMediaSample = ORVEL_GUID(kInterface, 7);
const IID IID_IEnumPins = ORVEL_GUID(kInterface, 8);
const IID IID_IEnumMediaTypes = ORVEL_GUID(kInterface, 9);
const IID IID_IEnumFilters = ORVEL_GUID(kInterface, 10);
const IID IID_IFilterGraph = ORVEL_GUID(kInterface, 11);
const IID IID_IGraphBuilder = ORVEL_GUID(kInterface, 12);
const IID IID_IMediaControl = ORVEL_GUID(kInterface, 13);
const IID IID_ICaptureGraphBuilder2 = ORVEL_GUID(kInterface, 14);
const IID IID_ICreateDevEnum = ORVEL_GUID(kInterface, 15);
const IID IID_IEnumMoniker = ORVEL_GUID(kInterface, 16);
const IID IID_IMoniker = ORVEL_GUID(kInterface, 17);
const IID IID_IAMStreamConfig = ORVEL_GUID(kInterface, 18);
const IID IID_IAMCrossbar = ORVEL_GUID(kInterface, 19);
const IID IID_ISampleGrabber = ORVEL_GUID(kInterface, 20);
const IID IID_ISampleGrabberCB = ORVEL_GUID(kInterface, 21);
const IID IID_ISampleMemory = ORVEL_GUID(kInterface, 22);
const IID IID_IMediaEvent = ORVEL_GUID(kInterface, 23);
const IID IID_IMediaEventEx = ORVEL_GUID(kInterface, 24);
const IID IID_IMediaEventSink = ORVEL_GUID(kInterface, 25);
const IID IID_IPropertyBag = ORVEL_GUID(kInterface, 26);
const IID IID_IAMVideoProcAmp = ORVEL_GUID(kInterface, 27);
const IID IID_IAMCameraControl = ORVEL_GUID(kInterface, 28);

// Major types, subtypes and formats share one sequence. Data1 is the same in all of them, so
// unlike the DirectShow values, a subtype such as YUY2 carries no FOURCC there.
const GUID MEDIATYPE_Video = ORVEL_GUID(kMedia, 1);
const GUID MEDIATYPE_Audio = ORVEL_GUID(kMedia, 2);
const GUID MEDIASUBTYPE_RGB24 = ORVEL_GUID(kMedia, 3);
const GUID MEDIASUBTYPE_RGB32 = ORVEL_GUID(kMedia, 4);
const GUID MEDIASUBTYPE_YUY2 = ORVEL_GUID(kMedia, 5);
const GUID FORMAT_VideoInfo = ORVEL_GUID(kMedia, 6);
const GUID FORMAT_VideoInfo2 = ORVEL_GUID(kMedia, 7);
const GUID FORMAT_WaveFormatEx = ORVEL_GUID(kMedia, 8);

const GUID PIN_CATEGORY_CAPTURE = ORVEL_GUID(kCategory, 1);
const GUID PIN_CATEGORY_PREVIEW = ORVEL_GUID(kCategory, 2);
// These two share the kind of the pin categories because FindInterface takes either in the same
// category argument, where they must stay distinguishable.
const GUID LOOK_UPSTREAM_ONLY = ORVEL_GUID(kCategory, 3);
const GUID LOOK_DOWNSTREAM_ONLY = ORVEL_GUID(kCategory, 4);

}  // extern "C"

namespace standin {
// Number 100 stands apart from the run above, which ends at 28.
extern "C" const IID IID_IStandinCaptureDevice = ORVEL_GUID(kInterface, 100);
}

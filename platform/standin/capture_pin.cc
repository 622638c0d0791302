/*
 * Negotiates one video format for a capture output pin and leaves producing frames to source_.
 * Connection checks compare against format_, which starts as the device's default capability,
 * while streaming uses the type of the actual connection.
 */
#include "platform/standin/virtual_card.h"

namespace standin {

CapturePin::CapturePin(VirtualCaptureFilter& filter, const DeviceDescription& device)
    : BaseOutputPin(filter, L"Capture"), device_(device), format_(DefaultFormat()), source_(device, *this) {}

// Stops the source before members are destroyed, since it was given a reference to this pin.
CapturePin::~CapturePin() { source_.Stop(); }

// Runs in the constructor's initializer list, so device_ must be declared before format_. An index
// outside caps, such as -1 or 2 with two entries, gives an empty type, and the pin then offers and
// accepts nothing.
MediaType CapturePin::DefaultFormat() const {
  int index = device_.defaultCap;
  if (index < 0 || static_cast<size_t>(index) >= device_.caps.size()) return MediaType();
  return CapabilityMediaType(device_.caps[static_cast<size_t>(index)]);
}

HRESULT CapturePin::QueryExtraInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMStreamConfig) {
    *ppv = static_cast<IAMStreamConfig*>(this);
    // The caller owns this reference and must release it.
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The pin offers exactly its current format.
bool CapturePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  if (format_.IsEmpty()) return false;
  const AM_MEDIA_TYPE& current = format_.Get();
  if (mt.majortype != current.majortype || mt.subtype != current.subtype || mt.formattype != current.formattype) {
    return false;
  }
  // Only size, bit depth and fourcc must agree here; other differences in the format block do not
  // cause a refusal.
  FrameFormat a = FrameFormatOf(mt), b = FrameFormatOf(current);
  return a.width == b.width && a.height == b.height && a.bits == b.bits && a.fourcc == b.fourcc;
}

bool CapturePin::GetMediaType(int index, MediaType* mt) {
  if (index != 0 || format_.IsEmpty()) return false;
  *mt = format_;
  return true;
}

HRESULT CapturePin::StartStreaming(Pattern pattern) {
  return source_.Start(FrameFormatOf(ConnectedType().Get()), pattern);
}

void CapturePin::OnDisconnect() {
  BaseOutputPin::OnDisconnect();
  source_.ReleaseMemory();
}

}  // namespace standin

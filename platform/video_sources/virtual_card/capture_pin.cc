/*
 * Streams from source_ in the connected format, with the pattern the card has when streaming
 * starts.
 */
#include "platform/video_sources/virtual_card/virtual_card.h"

namespace standin {

CapturePin::CapturePin(VirtualCaptureFilter& filter, const DeviceDescription& device)
    : StreamConfigPin(filter, device), card_(filter), source_(device, *this) {
  format_ = DefaultFormat();
}

CapturePin::~CapturePin() { source_.Stop(); }

MediaType CapturePin::DefaultFormat() const {
  int index = device_.defaultCap;
  // With three caps, a defaultCap of -1 or 3 gives a default-constructed MediaType instead of a
  // read outside the list.
  if (index < 0 || static_cast<size_t>(index) >= device_.caps.size()) return MediaType();
  return CapabilityMediaType(device_.caps[static_cast<size_t>(index)]);
}

HRESULT CapturePin::StartStreaming() {
  return source_.Start(FrameFormatOf(ConnectedType().Get()), card_.CurrentPattern());
}

void CapturePin::OnDisconnect() {
  BaseOutputPin::OnDisconnect();
  source_.ReleaseMemory();
}

}  // namespace standin

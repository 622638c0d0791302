/*
 * Serves the concrete camera streams: frames that cannot be held are copied into pool blocks,
 * trouble becomes a graph event, and what a forked child inherits is parked.
 */
#include "platform/video_sources/camera_stream.h"

#include <cstring>
#include <vector>

namespace standin {

ComPtr<SampleBlock> CameraStream::CopyIntoPool(const void* bytes, long length) {
  ComPtr<SampleBlock> block = pool_.Take(length);
  if (block) std::memcpy(block->MutableData(), bytes, static_cast<size_t>(length));
  return block;
}

void CameraStream::NotifyGraph(long code, HRESULT hr) {
  LONG_PTR param1 = code == EC_DEVICE_LOST
                        ? reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(&filter_)))
                        : static_cast<LONG_PTR>(hr);
  filter_.NotifyEvent(code, param1, 0);
}

void CameraStream::KeepAbandoned(std::shared_ptr<void> inherited) {
  // Allocated with new and not deleted, so process exit runs no destructor over its references.
  static auto* abandoned = new std::vector<std::shared_ptr<void>>;
  abandoned->push_back(std::move(inherited));
}

}  // namespace standin

// How a raw frame's rows lie: as the driver fills them (its bytesperline) and
// as the media type the pin connects with describes them (DIB rows: RGB rows
// padded to 4 bytes, YUV planes with no padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

struct V4l2Plane {
  size_t rows = 0;
  size_t rowBytes = 0;  // the picture's bytes in one row
  size_t deviceOffset = 0, deviceStride = 0;
  size_t typeOffset = 0, typeStride = 0;
};

struct V4l2FrameLayout {
  std::vector<V4l2Plane> planes;  // none for a compressed format
  size_t deviceBytes = 0;  // the fewest a whole frame from the driver holds
  size_t typeBytes = 0;    // a frame in the media type's layout

  // Whether the driver's frames are already in the media type's layout.
  bool Same() const;
};

// The layout of `pixelformat` at width x height with the driver's
// bytesperline (0: rows with no padding). False when the driver's rows are
// shorter than a row of the picture.
bool V4l2FrameLayoutOf(uint32_t pixelformat, uint32_t width, uint32_t height, uint32_t bytesperline,
                       V4l2FrameLayout* layout);

// Copies a frame of the driver's layout into the media type's; `device` holds
// at least layout.deviceBytes, `type` layout.typeBytes.
void RepackV4l2Frame(const V4l2FrameLayout& layout, const uint8_t* device, uint8_t* type);

}  // namespace standin

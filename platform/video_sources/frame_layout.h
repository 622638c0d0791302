// How a raw frame's rows lie: as the device fills them (its stride: a V4L2
// driver's bytesperline, a PipeWire chunk's stride) and as the media type the
// pin connects with describes them (DIB rows: RGB rows padded to 4 bytes, YUV
// planes with no padding). Keyed by the media type's FourCC (BI_RGB for RGB)
// and bit count, which every camera path knows of its mode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace standin {

struct FramePlane {
  size_t rows = 0;
  size_t rowBytes = 0;  // the picture's bytes in one row
  size_t deviceOffset = 0, deviceStride = 0;
  size_t typeOffset = 0, typeStride = 0;
};

struct FrameLayout {
  // Fixed room, so that a layout is made on a delivering thread without
  // allocating.
  std::array<FramePlane, 3> planes;
  size_t planeCount = 0;   // 0 for a compressed format
  size_t deviceBytes = 0;  // the fewest a whole frame from the device holds
  size_t deviceSpan = 0;   // a whole frame with every row's padding: stride x rows
  size_t typeBytes = 0;    // a frame in the media type's layout

  // Whether the device's frames are already in the media type's layout.
  bool Same() const;
};

// The layout of frames of `fourcc`/`bits` at width x height whose first plane's
// rows are `deviceStride` apart (0: rows with no padding); the planes that
// follow lie as V4L2 has them in one buffer (NV12's chroma rows at the same
// stride, I420's at half of it). False when the device's rows are shorter
// than a row of the picture. A format without a fixed layout (compressed) has
// no planes.
bool FrameLayoutOf(uint32_t fourcc, int bits, uint32_t width, uint32_t height, uint32_t deviceStride,
                   FrameLayout* layout);

// The layout of frames that are already in the media type's rows.
FrameLayout MediaTypeFrameLayout(uint32_t fourcc, int bits, uint32_t width, uint32_t height);

// Copies a frame of the device's layout into the media type's; `device` holds
// at least layout.deviceBytes, `type` layout.typeBytes.
void RepackFrame(const FrameLayout& layout, const uint8_t* device, uint8_t* type);

}  // namespace standin

// A build without libyuv and libjpeg-turbo: frames stay raw, and asking for a
// converted one says why.
#include "capture/conversion/frame_conversion.h"

namespace {

[[noreturn]] void Unavailable() {
  throw IVideoCapture::Exception(
      "FrameConversion::ConvertFrame - This build of Orvel has no frame conversion (built without libyuv and "
      "libjpeg-turbo)");
}

}  // namespace

int BytesPerPixel(PixelOrder order) { return order == PixelOrder::kGray ? 1 : 3; }

size_t ConvertedFrameSize(const VideoFormat&, PixelOrder) { Unavailable(); }

void ConvertFrame(const VideoFormat&, const unsigned char*, size_t, PixelOrder, unsigned char*) { Unavailable(); }

std::string FourccText(int32_t fourCC) { return std::to_string(static_cast<uint32_t>(fourCC)); }

// A build without libjpeg-turbo: MJPG frames are JPEGs already; any other
// says why it has none.
#include "capture/conversion/jpeg_encoding.h"

bool IsJpegFormat(const VideoFormat& format) { return static_cast<uint32_t>(format.fourCC) == 0x47504A4Du; }

struct JpegScratch {};

void JpegScratchRelease::operator()(JpegScratch* scratch) const { delete scratch; }

JpegBytes EncodeJpeg(const VideoFormat&, const unsigned char*, size_t, int) {
  throw IVideoCapture::Exception(
      "FrameConversion::ConvertFrame - This build of Orvel has no frame conversion (built without libyuv and "
      "libjpeg-turbo)");
}

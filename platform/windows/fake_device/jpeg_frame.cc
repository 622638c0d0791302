/*
 * Builds one MJPG frame in three steps: colour bars drawn into a temporary 24-bit picture, a band
 * of one grey level painted over its top, and the result compressed by libjpeg-turbo. Nothing is
 * kept between calls, and a failure at any step gives length 0.
 */
#include "platform/windows/fake_device/jpeg_frame.h"

#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "platform/pictures/colour_bars.h"

namespace fake {

bool CanEncodeJpeg() { return true; }

long EncodeBarsJpeg(int width, int height, BYTE level, BYTE* out, long capacity) {
  if (width <= 0 || height <= 0) return 0;
  // Rows are padded to four bytes: width 5 needs 15 and gets 16.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<unsigned char> picture(stride * height);
  if (!pictures::DrawColourBars(picture.data(), picture.size(), 0, 24, width, -height, stride)) return 0;
  // Integer division: height 480 gives 60 grey rows, a height below 8 none.
  std::memset(picture.data(), level, stride * static_cast<size_t>(height / 8));
  tjhandle handle = tjInitCompress();
  if (!handle) return 0;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Stays 0 unless compression succeeds and the JPEG fits, so `out` is never partly written.
  long length = 0;
  if (tjCompress2(handle, picture.data(), width, static_cast<int>(stride), height, TJPF_BGR, &jpeg, &size,
                  TJSAMP_422, 90, 0) == 0 &&
      size <= static_cast<unsigned long>(capacity)) {
    std::memcpy(out, jpeg, size);
    length = static_cast<long>(size);
  }
  // The library allocated this buffer, so it is freed here whether or not it was copied.
  tjFree(jpeg);
  tjDestroy(handle);
  return length;
}

}  // namespace fake

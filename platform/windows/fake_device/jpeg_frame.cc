/*
 * Fills a grey plane with one level, compresses it through TurboJPEG at quality 90 and copies the
 * result out only if it fits.
 */
#include "platform/windows/fake_device/jpeg_frame.h"

#include <turbojpeg.h>

#include <cstring>
#include <vector>

namespace fake {

bool CanEncodeJpeg() { return true; }

long EncodeFlatJpeg(int width, int height, BYTE level, BYTE* out, long capacity) {
  if (width <= 0 || height <= 0) return 0;
  tjhandle handle = tjInitCompress();
  if (!handle) return 0;
  std::vector<unsigned char> picture(static_cast<size_t>(width) * height, level);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  long length = 0;
  // A null jpeg makes the library allocate the buffer, so tjFree must follow on every path.
  if (tjCompress2(handle, picture.data(), width, width, height, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0) == 0 &&
      size <= static_cast<unsigned long>(capacity)) {
    std::memcpy(out, jpeg, size);
    length = static_cast<long>(size);
  }
  tjFree(jpeg);
  tjDestroy(handle);
  return length;
}

}  // namespace fake

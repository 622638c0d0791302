// A build without libjpeg-turbo: no MJPG format.
#include "platform/windows/fake_device/jpeg_frame.h"

namespace fake {

bool CanEncodeJpeg() { return false; }

long EncodeBarsJpeg(int, int, BYTE, BYTE*, long) { return 0; }

}  // namespace fake

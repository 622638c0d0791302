// Frames of every format a device delivers, through the whole graph, convert:
// on the stand-in's virtual card and, under Windows (Wine), the fake device
// with the platform's own DirectShow.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "capture/conversion/frame_conversion.h"
#include "capture/conversion/tests/fourcc.h"
#include "capture/dshow_video_capture.h"
#include "capture/tests/engine_expectations.h"
#include "capture/tests/test_device.h"

namespace {

// Each format gets a freshly reset device and its own engine, and one captured frame is converted
// in all three orders. Only sizes and the absence of an exception are checked, not pixel values.
TEST(DeviceConversionTest, EveryFormatOfADeviceConvertsInEveryOrder) {
  const VideoFormat formats[] = {
      Format(320, 240, 24),
      Format(320, 240, 32),
      Format(320, 240, 16, Fourcc("YUY2")),
      Format(320, 240, 16, Fourcc("UYVY")),
      Format(320, 240, 12, Fourcc("NV12")),
      Format(320, 240, 12, Fourcc("I420")),
      Format(320, 240, 24, Fourcc("MJPG")),
  };
  std::unique_ptr<TestDevice> device = TestDevice::Create();
  for (const VideoFormat& format : formats) {
    SCOPED_TRACE(FourccText(format.fourCC) + " " + std::to_string(format.bitsPerPixel));
    // The previous round's frame memory and engine are already destroyed here, as both are local
    // to the loop body.
    device->Reset();
    device->SetFrameRate(0, 120);
    TestFormat cap;
    cap.format = format;
    device->SetFormats(0, {cap});
    std::unique_ptr<DShowVideoCapture> engine(new DShowVideoCapture());
    // The conversions below describe the frame by `format`, so the engine must really have
    // connected with it; otherwise sizes and layout would not fit the bytes.
    ASSERT_EQ(engine->GetCurrentFormat(), format);
    engine->StartCapture();
    FrameMemory memory = engine->GetCurrentFrameMemory();
    for (PixelOrder order : {PixelOrder::kBgr, PixelOrder::kRgb, PixelOrder::kGray}) {
      std::vector<unsigned char> picture(ConvertedFrameSize(format, order));
      ASSERT_EQ(picture.size(), 320u * 240 * BytesPerPixel(order));
      try {
        // The exception is caught so that the failure shows its message along with the traced
        // format.
        ConvertFrame(format, memory.Data(), static_cast<size_t>(memory.Length()), order, picture.data());
      } catch (const IVideoCapture::Exception& e) {
        FAIL() << e.message;
      }
    }
  }
  device->Reset();
}

}  // namespace

// What the virtual card's controls cost it per frame: AdjustPicture on a drawn
// 1080p frame, levels only and with the widest focus blur, beside the frame
// interval of 30 frames/s. Prints figures; the target is levels well inside
// the interval (a blur may cost frames: the card then delivers late, not wrong).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/emulation/graph/media_type.h"
#include "platform/video_sources/virtual_card/picture.h"
#include "platform/video_sources/virtual_card/picture_adjustment.h"

namespace {

double MedianMs(const standin::FrameFormat& format, const standin::PictureAdjustment& adjustment) {
  standin::TestPicture picture(format, standin::Pattern::ColourBars);
  std::vector<BYTE> frame(static_cast<size_t>(picture.FrameLength()));
  std::vector<double> ms;
  for (int i = 0; i < 15; ++i) {
    picture.Draw(frame.data(), static_cast<uint64_t>(i));
    auto start = std::chrono::steady_clock::now();
    standin::AdjustPicture(frame.data(), format, picture.Stride(), adjustment);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  struct Layout {
    const char* name;
    int bits;
    DWORD fourcc;
  } layouts[] = {{"RGB24", 24, BI_RGB}, {"RGB32", 32, BI_RGB}, {"YUY2", 16, standin::kFourccYUY2}};
  standin::PictureAdjustment levels;  // exposure, gain, brightness, contrast
  levels.light = 2;
  levels.brightness = 20;
  levels.contrast = 1.2;
  standin::PictureAdjustment colour = levels;  // with saturation and white balance
  colour.saturation = 0.5;
  colour.warmth = 10;
  standin::PictureAdjustment blurred = colour;
  blurred.blurRadius = 6;
  std::printf("AdjustPicture, 1920x1080, median of 15 (frame interval at 30 frames/s: 33.3 ms)\n");
  for (const Layout& l : layouts) {
    standin::FrameFormat format;
    format.width = 1920;
    format.height = 1080;
    format.bits = l.bits;
    format.fourcc = l.fourcc;
    std::printf("  %-6s levels %6.2f ms   + colour %6.2f ms   + blur radius 6 %6.2f ms\n", l.name,
                MedianMs(format, levels), MedianMs(format, colour), MedianMs(format, blurred));
  }
  return 0;
}

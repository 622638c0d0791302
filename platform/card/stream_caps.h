// A capture pin's capability as GetStreamCaps reports it, for the virtual card
// and the fake Windows device alike. `Cap` is either build's own description
// of a capability, with the same field names: its own size (width, height) and
// interval (avgTimePerFrame), and the sizes and intervals SetFormat takes
// beside them (minWidth ... granularityY; minFrameInterval, maxFrameInterval).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/directshow.h"

namespace orvel {

// Sizes from min to max in steps of the granularity; none when a step is 0.
template <class Cap>
bool HasSizeRange(const Cap& cap) {
  return cap.granularityX > 0 && cap.granularityY > 0;
}

// Intervals from min to max; none when both are 0.
template <class Cap>
bool HasIntervalRange(const Cap& cap) {
  return cap.minFrameInterval > 0 && cap.minFrameInterval <= cap.maxFrameInterval;
}

// Fills *caps for `cap`, whose format block is of `formatType` and whose frame
// at its own size takes `frameBytes`. No cropping: the input size is the
// capability's own (its height's magnitude; a negative one tells the rows'
// order). The bit rate is that of the own interval.
template <class Cap>
void FillStreamCaps(const Cap& cap, const GUID& formatType, int64_t frameBytes, VIDEO_STREAM_CONFIG_CAPS* caps) {
  std::memset(caps, 0, sizeof *caps);
  caps->guid = formatType;
  const int64_t rows = cap.height < 0 ? -static_cast<int64_t>(cap.height) : cap.height;
  caps->InputSize = {cap.width, static_cast<LONG>(std::min<int64_t>(rows, INT32_MAX))};
  caps->MinCroppingSize = caps->InputSize;
  caps->MaxCroppingSize = caps->InputSize;
  caps->CropGranularityX = caps->CropGranularityY = 1;
  caps->CropAlignX = caps->CropAlignY = 1;
  if (HasSizeRange(cap)) {
    caps->MinOutputSize = {cap.minWidth, cap.minHeight};
    caps->MaxOutputSize = {cap.maxWidth, cap.maxHeight};
    caps->OutputGranularityX = cap.granularityX;
    caps->OutputGranularityY = cap.granularityY;
  } else {
    caps->MinOutputSize = caps->InputSize;
    caps->MaxOutputSize = caps->InputSize;
  }
  caps->MinFrameInterval = HasIntervalRange(cap) ? cap.minFrameInterval : cap.avgTimePerFrame;
  caps->MaxFrameInterval = HasIntervalRange(cap) ? cap.maxFrameInterval : cap.avgTimePerFrame;
  if (cap.avgTimePerFrame > 0) {
    const double bits = static_cast<double>(frameBytes) * 8;
    const double perSecond = bits * 10000000.0 / static_cast<double>(cap.avgTimePerFrame);
    const LONG clamped = perSecond < 2147483647.0 ? static_cast<LONG>(perSecond) : 2147483647;
    caps->MinBitsPerSecond = caps->MaxBitsPerSecond = clamped;
  }
}

}  // namespace orvel

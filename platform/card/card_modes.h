// The virtual card's capture modes, which the fake Windows device offers too
// after a scenario reset. Plain integers only, so either build compiles it
// beside its own headers.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel {

constexpr const char* kCardName = "Virtual Capture Card";

// A mode's size and layout: `fourcc` 0 is RGB of `bits` (24 or 32).
struct CardMode {
  int32_t width, height;
  int bits;
  uint32_t fourcc;
};

// Every mode runs at 30 frames a second unless set otherwise, and takes any
// rate down to 5, as webcams slow down in the dark (100 ns units)...
constexpr int64_t kCardFrameInterval = 333333;
constexpr int64_t kCardSlowestFrameInterval = 2000000;
// ...and any size from 320x240 to 1920x1080 in steps of 8.
constexpr int32_t kCardMinWidth = 320, kCardMinHeight = 240, kCardMaxWidth = 1920, kCardMaxHeight = 1080;
constexpr int32_t kCardGranularity = 8;

// In the order GetStreamCaps lists them; the first is connected before any
// SetFormat.
const std::vector<CardMode>& CardModes();

}  // namespace orvel

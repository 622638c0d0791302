// Frame rates of capture pin capabilities: a default interval, and the range
// the device accepts (VIDEO_STREAM_CONFIG_CAPS's Min/MaxFrameInterval).
#pragma once

#include <cstdint>

// Intervals in 100 ns units, as REFERENCE_TIME counts them.
struct FrameIntervals {
  int64_t average = 0;   // the format block's AvgTimePerFrame
  int64_t shortest = 0;  // MinFrameInterval: the highest rate
  int64_t longest = 0;   // MaxFrameInterval: the lowest rate
};

// Frames per second of an interval; 0 for an interval that states none.
double FramesPerSecond(int64_t interval);

// The range as the device states it, or the average alone when the stated
// range is missing, inverted, or leaves the average out (drivers that fill
// the structure carelessly).
FrameIntervals UsableIntervals(int64_t average, int64_t shortest, int64_t longest);

// The interval within `intervals` nearest `framesPerSecond` (> 0): exactly
// that rate when the range holds it, else the nearer end.
int64_t IntervalNearest(const FrameIntervals& intervals, double framesPerSecond);

// How far from `framesPerSecond` the nearest rate of `intervals` is.
double RateDistance(const FrameIntervals& intervals, double framesPerSecond);

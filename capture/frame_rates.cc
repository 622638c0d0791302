/*
 * Converts frame intervals to rates and finds the interval a device accepts for a wanted rate.
 * UsableIntervals runs first, because IntervalNearest needs a range whose shortest end does not
 * exceed its longest.
 */
#include "capture/frame_rates.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kUnitsPerSecond = 1e7;

}  // namespace

double FramesPerSecond(int64_t interval) {
  return interval > 0 ? kUnitsPerSecond / static_cast<double>(interval) : 0.0;
}

FrameIntervals UsableIntervals(int64_t average, int64_t shortest, int64_t longest) {
  FrameIntervals intervals;
  intervals.average = average;
  if (shortest > 0 && shortest <= longest && (average <= 0 || (shortest <= average && average <= longest))) {
    intervals.shortest = shortest;
    intervals.longest = longest;
  } else {
    intervals.shortest = intervals.longest = average;
  }
  return intervals;
}

int64_t IntervalNearest(const FrameIntervals& intervals, double framesPerSecond) {
  // Without a positive interval there is no rate to divide by, so the average goes back unchanged,
  // even when it is 0.
  if (intervals.shortest <= 0) return intervals.average;
  // Clamped as a rate, so a huge request cannot overflow the interval.
  const double highest = FramesPerSecond(intervals.shortest);
  const double lowest = FramesPerSecond(intervals.longest);
  const double rate = std::min(std::max(framesPerSecond, lowest), highest);
  const int64_t interval = std::llround(kUnitsPerSecond / rate);
  // Rounding through doubles can miss an end by a unit, so the interval is clamped again: 60 per
  // second against a shortest interval of 333333 gives 333333.
  return std::min(std::max(interval, intervals.shortest), intervals.longest);
}

double RateDistance(const FrameIntervals& intervals, double framesPerSecond) {
  return std::fabs(FramesPerSecond(IntervalNearest(intervals, framesPerSecond)) - framesPerSecond);
}

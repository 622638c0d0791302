// The host's monotonic clock in seconds, the one clock every device's frames
// are stamped on when they reach the engine, so frames of several devices can
// be lined up. Cheap enough for a streaming thread: no lock, no allocation.
#pragma once

#ifdef _WIN32
#include <windows.h>

namespace orvel {
inline double HostTimeSeconds() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so a long uptime loses no precision.
  const long long whole = now.QuadPart / frequency.QuadPart;
  const long long rest = now.QuadPart % frequency.QuadPart;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(frequency.QuadPart);
}
}  // namespace orvel
#else
#include <time.h>

namespace orvel {
inline double HostTimeSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
}  // namespace orvel
#endif

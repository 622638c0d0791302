// Whether the machine's cameras are reached through the desktop's Camera
// portal, as they must be from inside a sandbox, and how long a request for
// access waits for the desktop's answer. Windows has no portal: there the
// choice changes nothing.
#pragma once

namespace orvel {
#ifdef _WIN32
inline void UseCameraPortal(bool, double) {}
#else
void UseCameraPortal(bool use, double answerLimitSeconds);
#endif
}  // namespace orvel

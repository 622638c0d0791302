// The desktop's Camera portal, the way to the cameras from inside a sandbox:
// asked over the session bus for access, it hands out a connection to a
// PipeWire daemon that shows the cameras it grants, and only those.
#pragma once

#include <chrono>

namespace standin {

enum class PortalAnswer {
  kGranted,
  kRefused,      // the user, or the desktop's permission store, said no
  kNoAnswer,     // nothing came back within the limit
  kUnreachable,  // no session bus, no portal on it, or no Camera interface
};

struct PortalGrant {
  PortalAnswer answer = PortalAnswer::kUnreachable;
  int fd = -1;  // with kGranted: the PipeWire connection, the caller's to own
};

// Asks for access (AccessCamera, answered by its Request's Response signal),
// then for the PipeWire connection (OpenPipeWireRemote). Every wait on the bus
// and the portal together ends by `limit`, and a request left unanswered then
// is closed. Blocks: call it with no lock held that others wait on.
PortalGrant AskCameraPortal(std::chrono::milliseconds limit);

// Whether the cameras are reached through the portal: as the script chose
// (UseCameraPortal), else when the process runs in a Flatpak sandbox.
bool CameraPortalInUse();
// How long a request for access may wait for the desktop's answer.
std::chrono::milliseconds CameraPortalLimit();

}  // namespace standin

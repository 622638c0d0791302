// The PipeWire connection that the desktop's Camera portal hands out.
#include <mutex>

#include "platform/emulation/com/fork_safety.h"
#include "platform/video_sources/pipewire/camera_portal.h"
#include "platform/video_sources/pipewire/pipewire_cameras.h"

namespace standin {
namespace {

// One request at a time: a second caller finds the first one's connection, or
// its answer, rather than asking the user twice at once. Never destroyed; a
// forked child makes its own, as a parent's thread may hold the parent's.
std::mutex* portalRequest = new std::mutex;

void FreshRequestLockInChild() { portalRequest = new std::mutex; }

HRESULT ResultOf(PortalAnswer answer) {
  switch (answer) {
    case PortalAnswer::kGranted: return S_OK;
    case PortalAnswer::kRefused: return E_ACCESSDENIED;
    case PortalAnswer::kNoAnswer: return RPC_E_TIMEOUT;
    case PortalAnswer::kUnreachable: break;
  }
  return CO_E_SERVER_EXEC_FAILURE;
}

}  // namespace

HRESULT PipeWireCameras::PortalAccess() {
  if (!CameraPortalInUse()) return S_OK;
  auto connected = [this] {
    pw_thread_loop_lock(loop_);
    bool current = connection_ && !connection_->Failed() && connection_->ThroughPortal();
    pw_thread_loop_unlock(loop_);
    return current;
  };
  if (connected()) return S_OK;
  static const bool forkSafe = (RunInChildAfterFork(FreshRequestLockInChild), true);
  (void)forkSafe;
  std::lock_guard<std::mutex> one(*portalRequest);
  if (connected()) return S_OK;
  // Asked again on each look while refused: the user may grant it meanwhile
  // in the desktop's settings, and a refusal it remembers comes at once.
  PortalGrant grant = AskCameraPortal(CameraPortalLimit());
  if (grant.answer != PortalAnswer::kGranted) return ResultOf(grant.answer);
  pw_thread_loop_lock(loop_);
  connection_ = std::make_shared<PipeWireConnection>(loop_, context_, grant.fd);
  const bool failed = connection_->Failed();
  if (failed) connection_.reset();
  pw_thread_loop_unlock(loop_);
  return failed ? CO_E_SERVER_EXEC_FAILURE : S_OK;
}

}  // namespace standin

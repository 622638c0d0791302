/*
 * Signals through an auto-reset Win32 event that starts unset; several rings before a wait merge
 * into one, which that wait consumes.
 */
#include "capture/frame_bell.h"

#include "capture/engine_failure.h"
#include "platform/directshow.h"

FrameBell::FrameBell() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
  if (!event_) Fail("DShowVideoCapture::FrameBell - Could not create an event for synchronization");
}

FrameBell::~FrameBell() { CloseHandle(static_cast<HANDLE>(event_)); }

void FrameBell::Ring() { SetEvent(static_cast<HANDLE>(event_)); }

bool FrameBell::Wait(std::chrono::milliseconds limit) {
  // A limit of 0 polls without blocking; a timeout and a failed wait both return false.
  return WaitForSingleObject(static_cast<HANDLE>(event_), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

// The one platform header the engine includes. On Windows it is the SDK's own
// COM, kernel and DirectShow headers; elsewhere the stand-in's declarations of
// the same names.
#pragma once

#ifdef _WIN32
// dshow.h brings in strsafe.h, which otherwise poisons the C library's string
// functions for every standard header included after it.
#ifndef STRSAFE_NO_DEPRECATE
#define STRSAFE_NO_DEPRECATE
#endif
#include <windows.h>
#include <dshow.h>
// Current SDKs dropped qedit.h; then our own declarations of its interfaces.
#if !defined(ORVEL_OWN_SAMPLE_GRABBER) && defined(__has_include)
#if !__has_include(<qedit.h>)
#define ORVEL_OWN_SAMPLE_GRABBER 1
#endif
#endif
#ifdef ORVEL_OWN_SAMPLE_GRABBER
#include "platform/windows/sample_grabber.h"
#else
#include <qedit.h>
#include "platform/windows/class_ids.h"
#endif
#include "platform/windows/device_notifications.h"
#else
#include "platform/emulation/com/com.h"
#include "platform/emulation/com/oleauto.h"
#include "platform/emulation/com/synchapi.h"
#include "platform/emulation/graph/strmif.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/video_sources/device_notifications.h"
#endif

#include "platform/host_clock.h"
#include "platform/sample_memory.h"

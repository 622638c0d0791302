// The one platform header the engine includes. On Windows it is the SDK's own
// COM, kernel and DirectShow headers; elsewhere the stand-in's declarations of
// the same names.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#else
#include "standin/com.h"
#include "standin/oleauto.h"
#include "standin/synchapi.h"
#include "standin/strmif.h"
#include "standin/qedit.h"
#endif

#include "sample_memory.h"

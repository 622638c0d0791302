// Classes the engine creates that the SDK headers do not declare (mingw-w64's
// qedit.h lacks them; its strmiids library defines them).
#pragma once

#include <windows.h>

extern "C" {
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;
}

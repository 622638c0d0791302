// What an Orvel.error says besides its message: what was asked (`requested`)
// and what would work (`offered`), as attributes on every Python version and,
// where exceptions take notes (3.11+), as a note. The message itself stays
// the engine's, word for word.
#pragma once

#include "module/compat.h"

#include <string>

#include "module/capture_object.h"

// Each with an Orvel.error set (anything else is left alone), and the turn
// of `self` held where there is one; each may call the engine again.

// setFormat refused (w x h, bits or NULL when the device's was wanted, the
// code, the rate or NULL): offers the device's modes.
void Capture_explainRefusedFormat(CaptureObject* self, int32_t width, int32_t height, const int32_t* bitsPerPixel,
                                  int32_t fourCC, const double* framesPerSecond);
// setNativeFormat refused `index`: offers the device's modes.
void Capture_explainRefusedIndex(CaptureObject* self, int index);
// Capture(device=...) found no such device: offers listDeviceInfo().
void Orvel_explainMissingDevice(PyObject* device);
// A control name the device lacks: offers the names it has, and the one that
// differs only in letter case, if any, as the suggestion.
void Capture_explainControlName(CaptureObject* self, const std::string& name);

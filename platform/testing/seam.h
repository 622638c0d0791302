// The platform the test library works on: the one of the program it is linked
// into, or of the module it was attached to (platform/test_seam.h).
#pragma once

#include "platform/test_seam.h"
#include "platform/testing/scenario.h"

namespace standin {

// The seam attached to.
const TestSeam& Seam();

}  // namespace standin

extern "C" {

/* Attaches the test library loaded beside a module to the module's seam (what
 * its orvel_test_seam symbol is), and installs the fault table there: 0, or -1
 * when the seam is not of this build or the library is attached to another. */
ORVEL_SCENARIO_API int orvel_testing_attach(const void* seam);

}

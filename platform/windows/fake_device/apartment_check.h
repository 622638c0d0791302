// Whether the thread calling into the device has initialised COM, as every
// caller of a COM object must (the implicit multithreaded apartment does not
// count: it is what a caller that forgot finds).
#pragma once

namespace fake {

// Counts the call when its thread is not in an apartment of its own.
void CheckCallerApartment();
void ResetApartmentViolations();

}  // namespace fake

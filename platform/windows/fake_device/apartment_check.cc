/*
 * Counts, in one atomic for the whole process, the calls made by threads that have not initialised
 * COM; the total can be read through a C function.
 */
#include "platform/windows/fake_device/apartment_check.h"

#include <windows.h>
#include <objbase.h>

#include <atomic>

#include "platform/windows/fake_device/fake_device.h"

namespace fake {
namespace {
std::atomic<int64_t> gViolations{0};
}  // namespace

void CheckCallerApartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // The query fails if the thread has no apartment at all. If another thread has set up the
  // multithreaded one, it succeeds and reports the implicit kind, hence both conditions.
  if (FAILED(CoGetApartmentType(&type, &qualifier)) || qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA)
    gViolations.fetch_add(1);
}

void ResetApartmentViolations() { gViolations.store(0); }

}  // namespace fake

int64_t orvel_com_calls_outside_apartment(void) { return fake::gViolations.load(); }

// Linked into a test program with the stand-in: the seam is the program's own,
// and the fault table is in place before main runs.
#include "platform/testing/faults.h"
#include "platform/testing/seam.h"

namespace standin {

const TestSeam& Seam() { return orvel_test_seam; }

namespace {

[[maybe_unused]] const bool installed = (faultCheck.store(&TestFaultCheck), true);

}  // namespace
}  // namespace standin

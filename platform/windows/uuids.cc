// Identifiers of our own.
#include "platform/directshow.h"

extern "C" {
// {3b1e6d2a-6a8c-4f0e-9d1c-0a7f3c9b5e01}
const IID IID_ISampleMemory = {0x3b1e6d2a, 0x6a8c, 0x4f0e, {0x9d, 0x1c, 0x0a, 0x7f, 0x3c, 0x9b, 0x5e, 0x01}};
}

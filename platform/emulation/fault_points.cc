// The fault hook's one word of state.
#include "platform/emulation/fault_points.h"

namespace standin {

std::atomic<FaultCheck> faultCheck{nullptr};

}  // namespace standin

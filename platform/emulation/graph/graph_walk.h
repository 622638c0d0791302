// Reading a graph's shape through the public filter and pin interfaces, for the
// graph manager, the capture graph builder and the observation queries.
#pragma once

#include <vector>

#include "platform/com_ptr.h"

namespace standin {

// The filter's pins in EnumPins order; only those of direction `dir` in the
// second form.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter);
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION dir);

// The pin `pin` is connected to, or null.
ComPtr<IPin> PeerOf(IPin* pin);

// The filter that owns `pin`, or null.
ComPtr<IBaseFilter> OwnerOf(IPin* pin);

// COM identity: whether a and b are the same object.
bool SameObject(IUnknown* a, IUnknown* b);

// Disconnects both ends of every connected pin of `filter`.
void DisconnectPins(IBaseFilter* filter);

// The filters reordered so that each comes before every filter upstream of it,
// the order in which a graph changes state; ties keep their order.
std::vector<ComPtr<IBaseFilter>> DownstreamFirst(const std::vector<ComPtr<IBaseFilter>>& filters);

}  // namespace standin

// A crossbar's routes and the IAMCrossbar answers that follow from them, for
// the virtual card's crossbar and the fake Windows device's alike: which input
// feeds each output, under rules on which may, and what each pin is. Plain
// values and HRESULTs, so either build compiles it beside its own headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/directshow.h"

namespace orvel {

struct CrossbarPin {
  int32_t connectorType;  // PhysicalConnectorType
  bool infoFails;         // get_CrossbarPinInfo fails for it
};

// Whether `input` may feed `output`; the last rule naming the pair holds, and
// a pair no rule names may.
struct CrossbarRule {
  long output, input;
  bool allowed;
};

// Which input feeds each output (-1: none), by output; one card's crossbar
// objects may share them, and any thread may read them.
using CrossbarRouteTable = std::shared_ptr<std::atomic<long>[]>;

// Routes change from one thread at a time; reads may come from any.
class CrossbarRoutes {
 public:
  // With null `routes`, a card fresh from its driver: output 0 shows
  // Composite where there is one and the rules let it, else the first input
  // they let it show.
  CrossbarRoutes(std::vector<CrossbarPin> inputs, std::vector<CrossbarPin> outputs, std::vector<CrossbarRule> rules,
                 CrossbarRouteTable routes = nullptr);

  const CrossbarRouteTable& Table() const { return routes_; }

  HRESULT PinCounts(long* outputs, long* inputs) const;
  // S_OK or S_FALSE by the rules; E_INVALIDARG for a pin that is not there.
  HRESULT CanRoute(long output, long input) const;
  // E_INVALIDARG for a pin that is not there, VFW_E_CANNOT_CONNECT where the
  // rules forbid the route.
  HRESULT Route(long output, long input);
  // S_FALSE with -1 when no input feeds `output`.
  HRESULT IsRoutedTo(long output, long* input) const;
  // No audio pins come with the video ones, so no pin has a related pin.
  HRESULT PinInfo(bool input, long index, long* related, long* connectorType) const;

  // The input routed to `output`, or -1 (none, or no such output).
  long RoutedInput(long output) const;
  // The connector type of that input, or -1.
  int32_t RoutedConnector(long output) const;

 private:
  bool InRange(long output, long input) const;
  bool Allowed(long output, long input) const;

  std::vector<CrossbarPin> inputs_, outputs_;
  std::vector<CrossbarRule> rules_;
  CrossbarRouteTable routes_;
};

}  // namespace orvel

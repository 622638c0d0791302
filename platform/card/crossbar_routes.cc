/*
 * Keeps one atomic input index per output and answers routing questions from it, the pin lists and
 * the rules. Route() checks the range, then the rules, and only then stores. The readers load from
 * the same table, so a route set through one object shows in every other that shares it.
 */
#include "platform/card/crossbar_routes.h"

namespace orvel {

CrossbarRoutes::CrossbarRoutes(std::vector<CrossbarPin> inputs, std::vector<CrossbarPin> outputs,
                               std::vector<CrossbarRule> rules, CrossbarRouteTable routes)
    : inputs_(std::move(inputs)), outputs_(std::move(outputs)), rules_(std::move(rules)), routes_(std::move(routes)) {
  // A table passed in keeps its current routes; it needs an entry for each output, as its length
  // is not checked here.
  if (routes_) return;
  // At least one entry, so that the table is non-null even without outputs.
  routes_ = CrossbarRouteTable(new std::atomic<long>[outputs_.size() ? outputs_.size() : 1]);
  for (size_t i = 0; i < outputs_.size(); ++i) routes_[i].store(-1);
  if (outputs_.empty()) return;
  long first = -1;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i].connectorType == PhysConn_Video_Composite && Allowed(0, static_cast<long>(i))) {
      first = static_cast<long>(i);
      break;
    }
  }
  // Runs only when no Composite input was allowed. With Composite at input 1 and a rule {0, 1,
  // false}, input 0 is taken if allowed; if every input is forbidden, output 0 stays at -1.
  for (size_t i = 0; first < 0 && i < inputs_.size(); ++i) {
    if (Allowed(0, static_cast<long>(i))) first = static_cast<long>(i);
  }
  if (first >= 0) routes_[0].store(first);
}

bool CrossbarRoutes::InRange(long output, long input) const {
  return output >= 0 && static_cast<size_t>(output) < outputs_.size() && input >= 0 &&
         static_cast<size_t>(input) < inputs_.size();
}

bool CrossbarRoutes::Allowed(long output, long input) const {
  bool allowed = true;
  // No early exit on a match, so a later rule overrides: {0, 1, false} followed by {0, 1, true}
  // allows the pair.
  for (const CrossbarRule& rule : rules_) {
    if (rule.output == output && rule.input == input) allowed = rule.allowed;
  }
  return allowed;
}

HRESULT CrossbarRoutes::PinCounts(long* outputs, long* inputs) const {
  if (!outputs || !inputs) return E_POINTER;
  *outputs = static_cast<long>(outputs_.size());
  *inputs = static_cast<long>(inputs_.size());
  return S_OK;
}

HRESULT CrossbarRoutes::CanRoute(long output, long input) const {
  if (!InRange(output, input)) return E_INVALIDARG;
  return Allowed(output, input) ? S_OK : S_FALSE;
}

HRESULT CrossbarRoutes::Route(long output, long input) {
  if (!InRange(output, input)) return E_INVALIDARG;
  if (!Allowed(output, input)) return VFW_E_CANNOT_CONNECT;
  routes_[output].store(input, std::memory_order_release);
  return S_OK;
}

HRESULT CrossbarRoutes::IsRoutedTo(long output, long* input) const {
  if (!input) return E_POINTER;
  if (output < 0 || static_cast<size_t>(output) >= outputs_.size()) return E_INVALIDARG;
  *input = routes_[output].load(std::memory_order_acquire);
  return *input < 0 ? S_FALSE : S_OK;
}

HRESULT CrossbarRoutes::PinInfo(bool input, long index, long* related, long* connectorType) const {
  if (!related || !connectorType) return E_POINTER;
  const std::vector<CrossbarPin>& pins = input ? inputs_ : outputs_;
  if (index < 0 || static_cast<size_t>(index) >= pins.size()) return E_INVALIDARG;
  const CrossbarPin& pin = pins[static_cast<size_t>(index)];
  // Fails before either out parameter is written, so the caller's values stay as they were.
  if (pin.infoFails) return E_FAIL;
  *related = -1;
  *connectorType = pin.connectorType;
  return S_OK;
}

long CrossbarRoutes::RoutedInput(long output) const {
  if (output < 0 || static_cast<size_t>(output) >= outputs_.size()) return -1;
  const long input = routes_[output].load(std::memory_order_acquire);
  // A table passed in may hold an index beyond this object's inputs; it counts as no route, which
  // keeps RoutedConnector() within inputs_.
  return input >= 0 && static_cast<size_t>(input) < inputs_.size() ? input : -1;
}

int32_t CrossbarRoutes::RoutedConnector(long output) const {
  const long input = RoutedInput(output);
  return input < 0 ? -1 : inputs_[static_cast<size_t>(input)].connectorType;
}

}  // namespace orvel

// Reading the crossbar's pins and routing an input to an output.
#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"

#include <functional>
#include <utility>

namespace {

// The first match wins and null means none: among types 1, 2, 2 a search for 2 returns the second
// element. The result points into `pins`, so that vector must outlive it unchanged.
template <class Pin>
const Pin* FirstOfType(const std::vector<Pin>& pins, int32_t connectorType) {
  for (const Pin& pin : pins) {
    if (pin.connectorType == connectorType) return &pin;
  }
  return nullptr;
}

// Connects the graph again on the way out unless the caller already did, so
// a query or a route that the crossbar refuses leaves a working graph, and
// the refusal is what the caller sees. Should the connection fail too, the
// graph stays apart and startCapture says so.
class ConnectOnExit {
 public:
  explicit ConnectOnExit(std::function<void()> connect) : connect_(std::move(connect)) {}
  ~ConnectOnExit() {
    if (!connect_) return;
    try {
      connect_();
    } catch (...) {
    }
  }
  ConnectOnExit(const ConnectOnExit&) = delete;
  ConnectOnExit& operator=(const ConnectOnExit&) = delete;

  void Connect() {
    std::function<void()> connect = std::move(connect_);
    connect_ = nullptr;
    connect();
  }

 private:
  std::function<void()> connect_;
};

}  // namespace

std::vector<DShowVideoCapture::CrossbarPin> DShowVideoCapture::ListCrossbarPins(bool inputs) {
  std::vector<CrossbarPin> pins;
  ReconnectAfterFailure();
  if (!crossbar) return pins;
  DisconnectAllFilters();
  ConnectOnExit reconnect([this] { ConnectAllFilters(); });

  long outputCount = 0;
  long inputCount = 0;
  if (FAILED(crossbar->get_PinCounts(&outputCount, &inputCount)))
    Fail(inputs ? "DShwoVideoCapture::EnumerateCrossbarInputs - Failed to get the crossbar pin counts"
                : "DShowVideoCapture::EnumerateCrossbarOutputs - Failed to get the crossbar pin counts");

  long count = inputs ? inputCount : outputCount;
  for (long i = 0; i < count; ++i) {
    long related = 0;
    long type = 0;
    // A pin without information is left out; its index stays with the others.
    if (SUCCEEDED(crossbar->get_CrossbarPinInfo(inputs ? TRUE : FALSE, i, &related, &type)))
      pins.push_back({static_cast<int32_t>(type), i});
  }

  reconnect.Connect();
  return pins;
}

std::vector<int32_t> DShowVideoCapture::EnumerateCrossbarInputs() {
  ComCall call;
  std::vector<int32_t> types;
  for (const CrossbarPin& pin : ListCrossbarPins(true)) types.push_back(pin.connectorType);
  return types;
}

std::vector<int32_t> DShowVideoCapture::EnumerateCrossbarOutputs() {
  ComCall call;
  std::vector<int32_t> types;
  for (const CrossbarPin& pin : ListCrossbarPins(false)) types.push_back(pin.connectorType);
  return types;
}

void DShowVideoCapture::RouteCrossBar(int32_t inputType, int32_t outputType) {
  ComCall call;
  ReconnectAfterFailure();
  if (!crossbar) return;

  std::vector<CrossbarPin> inputs = ListCrossbarPins(true);
  const CrossbarPin* input = FirstOfType(inputs, inputType);
  if (!input) Fail("DShowVideoCapture::RouteCrossBar - could not find desired input");

  std::vector<CrossbarPin> outputs = ListCrossbarPins(false);
  const CrossbarPin* output = FirstOfType(outputs, outputType);
  if (!output) Fail("DShowVideoCapture::RouteCrossBar - could not find desired output");

  // The last reconnection may have found no crossbar upstream any more.
  if (!crossbar) Fail("DShowVideoCapture::RouteCrossBar - the crossbar is no longer in the graph");

  DisconnectAllFilters();
  ConnectOnExit reconnect([this] { ConnectAllFilters(); });
  if (FAILED(crossbar->Route(output->pinIndex, input->pinIndex)))
    Fail("DShowVideoCapture::RouteCrossBar - failed to route desired input to desired output");
  reconnect.Connect();
}

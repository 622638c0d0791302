// The crossbar of a virtual capture card: its own filter upstream of the
// capture filter, whose one output pin feeds the card's analog input. Each graph
// build brings a new instance, as a system's may; the routes belong to the card
// and are shared by every instance, so they survive the graph being taken apart
// and put together.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/card/crossbar_routes.h"
#include "platform/video_sources/registry.h"
#include "platform/emulation/graph/base_pin.h"

namespace standin {

// The major type on the analog link between crossbar and capture filter.
constexpr GUID kAnalogVideoStream = {0x3c9b51e4, 0x85a2, 0x4d07, {0xb6, 0x1e, 0x2f, 0x90, 0x4a, 0xc7, 0x58, 0x13}};

class CrossbarFilter;

class CrossbarOutputPin : public BaseOutputPin {
 public:
  explicit CrossbarOutputPin(CrossbarFilter& filter);
  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  bool GetMediaType(int index, MediaType* mt) override;
};

// Which input feeds each output (-1: none), shared by the card's crossbars.
using CrossbarRoutes = orvel::CrossbarRouteTable;

// Created with one reference. Routes change only while the graph is stopped;
// RoutedConnector may be read from any thread.
class CrossbarFilter : public WithInterfaces<BaseFilter, IAMCrossbar> {
 public:
  // With empty `routes`, the first crossbar of a card: it makes the routes and
  // sets the route a card has fresh from its driver.
  CrossbarFilter(const DeviceDescription& device, CrossbarRoutes routes = nullptr);

  // The card's routes, for the next instance.
  const CrossbarRoutes& Routes() const { return routing_.Table(); }
  // Whether it joined a graph and has left it since.
  bool LeftItsGraph() const { return joined_ && !Graph(); }

  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

  int PinCount() const override { return 1; }
  BasePin* Pin(int index) const override;

  HRESULT STDMETHODCALLTYPE get_PinCounts(long* OutputPinCount, long* InputPinCount) override;
  HRESULT STDMETHODCALLTYPE CanRoute(long OutputPinIndex, long InputPinIndex) override;
  HRESULT STDMETHODCALLTYPE Route(long OutputPinIndex, long InputPinIndex) override;
  HRESULT STDMETHODCALLTYPE get_IsRoutedTo(long OutputPinIndex, long* InputPinIndex) override;
  HRESULT STDMETHODCALLTYPE get_CrossbarPinInfo(BOOL IsInputPin, long PinIndex, long* PinIndexRelated,
                                                long* PhysicalType) override;

  // The connector type of the input routed to `output`, or -1 when none is.
  int32_t RoutedConnector(long output) const;

 protected:
  ~CrossbarFilter() override;

 private:
  // Tells the test what output `output` shows now.
  void Observe(long output);

  orvel::CrossbarRoutes routing_;
  std::shared_ptr<DeviceObservations> observations_;
  bool joined_ = false;
  CrossbarOutputPin output_;
};

}  // namespace standin

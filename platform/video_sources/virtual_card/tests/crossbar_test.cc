/*
 * Checks the card's crossbar through its COM interface: pin descriptions, the starting route,
 * route rules and injected failures. A test changes `device` first and then calls Open, because
 * the filters are created from the description as it stands at that moment. Routes are read back
 * with get_IsRoutedTo and, in several tests, from the device's observations as well, so the two
 * must agree.
 */
#include "platform/video_sources/virtual_card/tests/card_fixture.h"

namespace filters_test {
namespace {

using CrossbarTest = CardTest;

TEST_F(CrossbarTest, DescribesItsPins) {
  device.crossbarInputs = {{PhysConn_Video_Tuner}, {PhysConn_Video_Composite, true}, {PhysConn_Video_SVideo}};
  Open();
  long outputs = -1, inputs = -1;
  ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(inputs, 3);

  struct Case {
    BOOL input;
    long index;
    HRESULT result;
    long type;
  } cases[] = {
      {TRUE, 0, S_OK, PhysConn_Video_Tuner},   {TRUE, 1, E_FAIL, 0},  // its info fails
      {TRUE, 2, S_OK, PhysConn_Video_SVideo},  {TRUE, 3, E_INVALIDARG, 0},
      {TRUE, -1, E_INVALIDARG, 0},             {FALSE, 0, S_OK, PhysConn_Video_VideoDecoder},
      {FALSE, 1, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    // Inputs are traced as 100 plus their index, so 102 is input 2 and 0 is output 0.
    SCOPED_TRACE(c.index + (c.input ? 100 : 0));
    // Starts at 99 so that reading -1 afterwards proves the call wrote it.
    long related = 99, type = 0;
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(c.input, c.index, &related, &type), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(related, -1);
    }
  }
}

TEST_F(CrossbarTest, StartsRoutedFromCompositeElseFromTheFirstInput) {
  Open();
  long input = -1;
  EXPECT_EQ(crossbar->get_IsRoutedTo(0, &input), S_OK);
  EXPECT_EQ(input, 1);
  EXPECT_EQ(device.observations->routedInput[0].load(), 1);
  Close();
  // Drops the first card's filters and interfaces before Open fills the same pointers for the next
  // one.
  capture.Reset(), card.Reset(), capturePin.Reset(), config.Reset();
  crossbarFilter.Reset(), analogIn.Reset(), crossbar.Reset();

  device.crossbarInputs = {{PhysConn_Video_SVideo}, {PhysConn_Video_Tuner}};
  Open();
  EXPECT_EQ(crossbar->get_IsRoutedTo(0, &input), S_OK);
  EXPECT_EQ(input, 0);
  Close();
  capture.Reset(), card.Reset(), capturePin.Reset(), config.Reset();
  crossbarFilter.Reset(), analogIn.Reset(), crossbar.Reset();

  // Never a route the rules refuse.
  device.crossbarInputs = {{PhysConn_Video_Tuner}, {PhysConn_Video_Composite}, {PhysConn_Video_SVideo}};
  // Composite at input 1 and the first input are both refused, which leaves input 2.
  device.routeRules = {{0, 0, false}, {0, 1, false}};
  Open();
  EXPECT_EQ(crossbar->get_IsRoutedTo(0, &input), S_OK);
  EXPECT_EQ(input, 2);
}

TEST_F(CrossbarTest, RoutesFollowTheRules) {
  device.routeRules = {{0, 0, false}, {0, 2, false}, {0, 2, true}};  // later rules win
  Open();
  // S_FALSE is a success code, so SUCCEEDED could not tell this refusal from a yes; the exact
  // value is compared.
  EXPECT_EQ(crossbar->CanRoute(0, 0), S_FALSE);
  EXPECT_EQ(crossbar->CanRoute(0, 1), S_OK);
  EXPECT_EQ(crossbar->CanRoute(0, 2), S_OK);
  EXPECT_EQ(crossbar->CanRoute(0, 3), E_INVALIDARG);
  EXPECT_EQ(crossbar->CanRoute(1, 0), E_INVALIDARG);

  EXPECT_TRUE(FAILED(crossbar->Route(0, 0)));
  long input = -1;
  crossbar->get_IsRoutedTo(0, &input);
  // Input 1 is the starting route of the default card, as the test above shows.
  EXPECT_EQ(input, 1) << "a refused route changes nothing";
  EXPECT_TRUE(FAILED(crossbar->Route(0, 5)));

  ASSERT_EQ(crossbar->Route(0, 2), S_OK);
  crossbar->get_IsRoutedTo(0, &input);
  EXPECT_EQ(input, 2);
  EXPECT_EQ(device.observations->routedInput[0].load(), 2);
}

TEST_F(CrossbarTest, RouteSetWhileApartHoldsWhenConnectedAgain) {
  OpenAndConnect();
  Disconnect();
  // The route is set while no pins are connected. The crossbar is then fetched anew from the card,
  // so the route must be held by the card's crossbar and not by the connection.
  ASSERT_EQ(crossbar->Route(0, 2), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ComPtr<IBaseFilter> same;
  ComPtr<IPin> pin;
  ASSERT_EQ(card->GetCrossbar(same.Receive(), pin.Receive()), S_OK);
  ComPtr<IAMCrossbar> again;
  ASSERT_EQ(same->QueryInterface(IID_IAMCrossbar, again.ReceiveVoid()), S_OK);
  long input = -1;
  again->get_IsRoutedTo(0, &input);
  EXPECT_EQ(input, 2);
}

TEST_F(CrossbarTest, FaultPointsFailTheirCalls) {
  Open();
  long a, b;
  ASSERT_EQ(orvel_fault_set("IAMCrossbar::get_PinCounts", E_UNEXPECTED, 1), 0);
  EXPECT_EQ(crossbar->get_PinCounts(&a, &b), E_UNEXPECTED);
  ASSERT_EQ(orvel_fault_set("IAMCrossbar::get_CrossbarPinInfo", E_UNEXPECTED, 1), 0);
  EXPECT_EQ(crossbar->get_CrossbarPinInfo(TRUE, 0, &a, &b), E_UNEXPECTED);
  // The fault was set for one call, so the same call now succeeds.
  EXPECT_EQ(crossbar->get_CrossbarPinInfo(TRUE, 0, &a, &b), S_OK);
  ASSERT_EQ(orvel_fault_set("IAMCrossbar::Route", E_UNEXPECTED, 1), 0);
  EXPECT_EQ(crossbar->Route(0, 2), E_UNEXPECTED);
  // Still the starting route: the failed call must not have moved it to input 2.
  EXPECT_EQ(device.observations->routedInput[0].load(), 1);
  // Removes any fault left over, so it cannot reach a later test.
  orvel_faults_clear();
}

}  // namespace
}  // namespace filters_test

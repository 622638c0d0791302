/*
 * Exercises the fault table from both ends: faults are set through the C interface by name, then
 * CheckFault is called by enum value, standing in for the platform call itself. CheckFault counts
 * the call and returns either the injected result or S_OK, so no graph or device is needed. The
 * fixture resets the scenario around each FaultTest, which keeps faults and counts from leaking
 * between them.
 */
#include <set>
#include <string>

#include "platform/testing/faults.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

using standin::CheckFault;
using standin::FaultPoint;

using FaultTest = StandinTest;

constexpr const char* kRun = "IMediaControl::Run";

TEST_F(FaultTest, NthCallCountsFromWhenTheFaultWasSet) {
  CheckFault(FaultPoint::MediaControl_Run);  // before the fault: not counted towards nth
  ASSERT_EQ(orvel_fault_set(kRun, static_cast<int32_t>(E_FAIL), 2), 0);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), S_OK);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), E_FAIL);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), S_OK);  // only the nth
  // The count covers the call made before the fault too: the failing call is second for the fault
  // but third overall.
  EXPECT_EQ(orvel_call_count(kRun), 4);
}

TEST_F(FaultTest, ZeroFailsEveryCallUntilCleared) {
  ASSERT_EQ(orvel_fault_set(kRun, static_cast<int32_t>(E_OUTOFMEMORY), 0), 0);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), E_OUTOFMEMORY);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), E_OUTOFMEMORY);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Stop), S_OK);  // other points unaffected
  orvel_faults_clear();
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), S_OK);
  EXPECT_EQ(orvel_call_count(kRun), 3);  // clearing faults keeps the counts
  orvel_scenario_reset();
  EXPECT_EQ(orvel_call_count(kRun), 0);
}

TEST_F(FaultTest, SettingAgainReplacesTheFault) {
  ASSERT_EQ(orvel_fault_set(kRun, static_cast<int32_t>(E_FAIL), 0), 0);
  // With nth 1 the new fault is spent after one call, so the S_OK below shows that the every-call
  // E_FAIL is gone, not hidden underneath.
  ASSERT_EQ(orvel_fault_set(kRun, static_cast<int32_t>(E_POINTER), 1), 0);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), E_POINTER);
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), S_OK);
}

TEST_F(FaultTest, UnknownNamesAreRefused) {
  EXPECT_EQ(orvel_fault_set("IMediaControl::Walk", static_cast<int32_t>(E_FAIL), 0), -1);
  EXPECT_EQ(orvel_fault_set(nullptr, static_cast<int32_t>(E_FAIL), 0), -1);
  EXPECT_EQ(orvel_fault_set(kRun, static_cast<int32_t>(E_FAIL), -1), -1);
  EXPECT_EQ(orvel_call_count("imediacontrol::run"), -1);  // names are exact
  // None of the refused settings, the negative nth on a known name included, may leave a fault
  // behind.
  EXPECT_EQ(CheckFault(FaultPoint::MediaControl_Run), S_OK);
}

TEST(FaultNames, OnePerPointInOrderAndDistinct) {
  constexpr int kCount = static_cast<int>(FaultPoint::Count);
  std::set<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_NE(orvel_fault_name(i), nullptr) << i;
    EXPECT_STREQ(orvel_fault_name(i), standin::FaultName(static_cast<FaultPoint>(i)));
    names.insert(orvel_fault_name(i));
  }
  // A repeated name would collapse in the set and make it smaller than the enum.
  EXPECT_EQ(names.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(orvel_fault_name(kCount), nullptr);
  EXPECT_EQ(orvel_fault_name(-1), nullptr);
  EXPECT_STREQ(standin::FaultName(FaultPoint::CoCreateInstance_SystemDeviceEnum),
               "CoCreateInstance(CLSID_SystemDeviceEnum)");
  EXPECT_STREQ(standin::FaultName(FaultPoint::FindInterface_IAMCrossbar), "FindInterface(IID_IAMCrossbar)");
  EXPECT_STREQ(standin::FaultName(FaultPoint::Crossbar_Route), "IAMCrossbar::Route");
}

}  // namespace

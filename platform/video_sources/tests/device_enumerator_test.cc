/*
 * Checks the system device enumerator from end to end: creating it, asking for a category, walking
 * the monikers and binding one to a filter. Tests shape the machine through the scenario calls or
 * the registry's AddDevice, then enumerate and compare display names with registry paths. The
 * order matters, since an enumerator keeps the devices it was created with.
 */
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/emulation/com/factories.h"
#include "platform/video_sources/registry.h"
#include "platform/testing/tests/standin_fixture.h"

namespace {

class DeviceEnumeratorTest : public StandinTest {
 protected:
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor.
  DeviceEnumeratorTest() {
    EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, 7, IID_ICreateDevEnum, devEnum_.ReceiveVoid()),
              S_OK);
  }

  // Hands back the raw result, since tests tell S_OK, S_FALSE and failures apart.
  HRESULT Enumerate(ComPtr<IEnumMoniker>& e) {
    return devEnum_->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.Receive(), 0);
  }

  // The moniker allocates the name and the caller frees it, after the copy is made. Narrowing goes
  // character by character, which suits the ASCII paths compared here.
  static std::string DisplayName(IMoniker* moniker) {
    LPWSTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    std::string narrow(name, name + std::wcslen(name));
    CoTaskMemFree(name);
    return narrow;
  }

  // The display names of the monikers `e` still yields, one Next(1) at a time.
  static std::vector<std::string> Drain(IEnumMoniker* e) {
    std::vector<std::string> names;
    ComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    while (e->Next(1, moniker.Receive(), &fetched) == S_OK) {
      EXPECT_EQ(fetched, 1u);
      names.push_back(DisplayName(moniker.Get()));
    }
    // The Next that ends the loop must also report zero fetched and leave no moniker behind.
    EXPECT_EQ(fetched, 0u);
    EXPECT_FALSE(moniker);
    return names;
  }

  ComPtr<ICreateDevEnum> devEnum_;
};

// Exactly one name also means that no camera of the host machine was listed, so the result does
// not depend on where the test runs.
TEST_F(DeviceEnumeratorTest, BootedMachineHasTheVirtualCard) {
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(Enumerate(e), S_OK);
  std::vector<std::string> names = Drain(e.Get());
  ASSERT_EQ(names.size(), 1u);
  // A fixed path, of the kind a software capture filter has.
  EXPECT_EQ(names[0], "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Virtual Capture Card");
}

TEST_F(DeviceEnumeratorTest, EmptyCategoryGivesNoEnumerator) {
  orvel_scenario_clear_devices();
  ComPtr<IEnumMoniker> e;
  // S_FALSE counts as success to SUCCEEDED, so the exact code is compared and the pointer is
  // checked to be null.
  EXPECT_EQ(Enumerate(e), S_FALSE);
  EXPECT_FALSE(e);
  // With the card back, the second S_FALSE can only come from the category.
  orvel_scenario_reset();
  GUID otherCategory = CLSID_FilterGraph;
  EXPECT_EQ(devEnum_->CreateClassEnumerator(otherCategory, e.Receive(), 0), S_FALSE);
  EXPECT_FALSE(e);
}

TEST_F(DeviceEnumeratorTest, TwoDevicesInOrderWithSkipResetAndClone) {
  orvel_scenario_clear_devices();
  EXPECT_EQ(orvel_scenario_add_device("First"), 0);
  EXPECT_EQ(orvel_scenario_add_device("Second"), 1);
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(Enumerate(e), S_OK);
  orvel_scenario_add_device("Too late");  // the enumerator is a snapshot

  ComPtr<IMoniker> first;
  ASSERT_EQ(e->Next(1, first.Receive(), nullptr), S_OK);
  EXPECT_EQ(DisplayName(first.Get()), standin::VirtualCardPath(0));
  // Cloned after one of two devices was taken. Draining the original first shows that the clone
  // keeps a position of its own.
  ComPtr<IEnumMoniker> clone;
  ASSERT_EQ(e->Clone(clone.Receive()), S_OK);
  std::vector<std::string> rest = Drain(e.Get());
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0], standin::VirtualCardPath(1));
  EXPECT_EQ(Drain(clone.Get()).size(), 1u);  // the clone went on from where it was made

  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(Drain(e.Get()).size(), 1u);
  e->Reset();
  // Only two devices remain to skip, so the call falls short, and it still leaves the enumerator
  // at the end.
  EXPECT_EQ(e->Skip(3), S_FALSE);
  EXPECT_TRUE(Drain(e.Get()).empty());
}

// The path stays the device's own: a device of the machine keeps the one it
// came with, and a card added after it gets one of its own.
TEST_F(DeviceEnumeratorTest, DisplayNameIsTheDevicePath) {
  // The camera takes position 0 with its own path, so the card lands at position 1 and is named "
  // #2", although no card holds the bare path.
  orvel_scenario_clear_devices();
  standin::DeviceDescription camera = standin::VirtualCaptureCard("Camera");
  camera.devicePath = "/dev/video7";
  standin::AddDevice(camera);
  orvel_scenario_add_device("Card");
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(Enumerate(e), S_OK);
  EXPECT_EQ(Drain(e.Get()), (std::vector<std::string>{"/dev/video7", standin::VirtualCardPath(1)}));
}

TEST_F(DeviceEnumeratorTest, MonikerBindsToACaptureFilter) {
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(Enumerate(e), S_OK);
  ComPtr<IMoniker> moniker;
  ASSERT_EQ(e->Next(1, moniker.Receive(), nullptr), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  ComPtr<standin::IStandinCaptureDevice> device;
  // Only the platform's own capture filter is expected to answer this interface, so the query
  // shows what the moniker was bound to.
  EXPECT_EQ(filter.Query(standin::IID_IStandinCaptureDevice, device), S_OK);
}

// Each fault is set for one call: that call fails and leaves its output null, and a repeat of the
// enumerator calls then succeeds.
TEST_F(DeviceEnumeratorTest, FaultPoints) {
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(orvel_fault_set("ICreateDevEnum::CreateClassEnumerator", static_cast<int32_t>(E_FAIL), 1), 0);
  EXPECT_EQ(Enumerate(e), E_FAIL);
  EXPECT_FALSE(e);
  ASSERT_EQ(Enumerate(e), S_OK);

  ASSERT_EQ(orvel_fault_set("IEnumMoniker::Next", S_FALSE, 1), 0);
  ComPtr<IMoniker> moniker;
  EXPECT_EQ(e->Next(1, moniker.Receive(), nullptr), S_FALSE);  // as if there were no device
  EXPECT_FALSE(moniker);
  // The failed Next did not use up the device, so the single card is still there to fetch.
  ASSERT_EQ(e->Next(1, moniker.Receive(), nullptr), S_OK);

  ASSERT_EQ(orvel_fault_set("IMoniker::BindToObject", static_cast<int32_t>(E_OUTOFMEMORY), 1), 0);
  ComPtr<IBaseFilter> filter;
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReceiveVoid()), E_OUTOFMEMORY);
  EXPECT_FALSE(filter);
  // A call that fails through a fault is counted too.
  EXPECT_EQ(orvel_call_count("IMoniker::BindToObject"), 1);
}

}  // namespace

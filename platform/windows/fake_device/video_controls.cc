/*
 * Puts an apartment check in front of reads and writes of the two control tables, then leaves the
 * work to the base ControlTable.
 */
#include "platform/windows/fake_device/video_controls.h"

#include "platform/card/card_ranges.h"
#include "platform/windows/fake_device/apartment_check.h"

namespace fake {

HRESULT CheckedControlTable::Get(long property, long* value, long* flags) const {
  CheckCallerApartment();
  return ControlTable::Get(property, value, flags);
}

HRESULT CheckedControlTable::Set(long property, long value, long flags) {
  CheckCallerApartment();
  return ControlTable::Set(property, value, flags);
}

FilterControls::FilterControls(IUnknown& owner)
    : procAmp_(orvel::CardProcAmpRanges()),
      camera_(orvel::CardCameraRanges()),
      interfaces_(owner, &procAmp_, &camera_) {}

// Reads through Current rather than Get, so no apartment check runs; without a setting it gives 0.
long FilterControls::Brightness() const {
  orvel::ControlTable::Setting setting;
  return procAmp_.Current(VideoProcAmp_Brightness, &setting) ? setting.value : 0;
}

}  // namespace fake

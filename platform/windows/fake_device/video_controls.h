// The fake device's IAMVideoProcAmp and IAMCameraControl: the virtual card's
// (platform/card/card_ranges.h), with its ranges and stored settings,
// checked as a driver checks them. Brightness also shows in the frames (see
// CapturePin::Stream). Each interface is a small object inside the filter that
// counts its references there.
#pragma once

#include "platform/controls/video_controls.h"

namespace fake {

// The card's settings of one interface; Get and Set note a caller outside any
// apartment.
class CheckedControlTable final : public orvel::ControlTable {
 public:
  using ControlTable::ControlTable;
  HRESULT Get(long property, long* value, long* flags) const override;
  HRESULT Set(long property, long value, long flags) override;
};

// The pair a capture filter holds.
class FilterControls {
 public:
  explicit FilterControls(IUnknown& owner);
  // S_OK with a reference for either interface; E_NOINTERFACE otherwise.
  HRESULT Query(REFIID riid, void** ppv) { return interfaces_.Query(riid, ppv); }
  // The Brightness control's value now; any thread.
  long Brightness() const;

 private:
  CheckedControlTable procAmp_, camera_;
  orvel::DeviceControls interfaces_;
};

}  // namespace fake

// CLSID_NullRenderer: takes any stream and discards it.
#include "platform/com_ptr.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/graph/base_pin.h"

namespace standin {
namespace {

// Accepts any media type. It does not override OnReceive, so samples get whatever BaseInputPin
// does with them.
class NullRendererInputPin : public BaseInputPin {
 public:
  explicit NullRendererInputPin(BaseFilter& filter) : BaseInputPin(filter, L"In") {}
  bool CheckMediaType(const AM_MEDIA_TYPE& mt) override { return true; }
};

class NullRenderer : public BaseFilter {
 public:
  NullRenderer() : BaseFilter(CLSID_NullRenderer), input_(*this) {}

  int PinCount() const override { return 1; }
  BasePin* Pin(int index) const override {
    // Pin is const but hands out a mutable pin; the pin is a member, so the pointer lasts only as
    // long as the filter.
    return index == 0 ? const_cast<NullRendererInputPin*>(&input_) : nullptr;
  }

 private:
  // Private, so the filter cannot be a local variable.
  ~NullRenderer() override = default;
  NullRendererInputPin input_;
};

}  // namespace

HRESULT CreateNullRenderer(REFIID riid, void** ppv) { return CreateCom<NullRenderer>(riid, ppv); }

}  // namespace standin

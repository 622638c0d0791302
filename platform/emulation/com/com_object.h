// The stand-in's COM objects: the one rule of platform/com_object.h (created
// with one reference, handed out by MakeCom), and counted while they live, so
// tests can check that nothing outlives the engine.
#pragma once

#include "platform/com_object.h"
#include "platform/emulation/com/live_objects.h"

namespace standin {

using orvel::ComInterfaces;
using orvel::CreateCom;
using orvel::MakeCom;
using orvel::WithInterfaces;

template <class... Interfaces>
class ComObject : public orvel::ComObject<Interfaces...>, public LiveObject {};

// Hands `*ppv` out when `object` is one of the interfaces the caller asked for.
template <class I>
HRESULT Hand(I* object, void** ppv) {
  *ppv = object;
  object->AddRef();
  return S_OK;
}

}  // namespace standin

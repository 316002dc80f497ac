#pragma once
// Implements the base interface for objects that their owner frees: adding
// and releasing references does nothing, and the last release never frees.
// TNCInterfacedObject<ICommand> implements ICommand's base interface; several
// interfaces may be listed, QueryInterface answers for exactly those (and the
// base interface).

#include <cstdint>

#include "platform/com/Unknown.h"

template <class First = IUnknown, class... Rest>
class TNCInterfacedObject : public First, public Rest... {
 public:
  TNCInterfacedObject() = default;
  virtual ~TNCInterfacedObject() = default;
  TNCInterfacedObject(const TNCInterfacedObject&) = delete;
  TNCInterfacedObject& operator=(const TNCInterfacedObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IUnknown::iid) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (riid == First::iid) {
      *ppv = static_cast<First*>(this);
    } else {
      ((riid == Rest::iid && *ppv == nullptr ? (*ppv = static_cast<Rest*>(this), 0) : 0), ...);
    }
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // -1: the count means nothing.
  uint32_t AddRef() override { return UINT32_MAX; }
  uint32_t Release() override { return UINT32_MAX; }
};

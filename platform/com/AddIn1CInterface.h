/*
 * Declares two abstract classes whose pure virtual methods are the contract between host and
 * add-in. A host reaches a member in two steps: a Find method turns a name into a number, and the
 * value, parameter and call methods take that number. Results come back through pointer
 * parameters, since the return value is the HRESULT. Calls go through the vtable, so the order of
 * the methods belongs to the contract as much as their signatures.
 */
#pragma once
// The two COM interfaces through which the 1C:Enterprise platform drives an
// add-in object: the member access by index and name, and the start and end
// of the add-in's life in the host.

#include <cstdint>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/OleVariant.h"
#include "platform/com/Unknown.h"

struct ILanguageExtender : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{AB634003-F13D-11D0-A459-004095E1DAEA}");
  using Base = IUnknown;
  virtual HRESULT RegisterExtensionAs(std::string* bstrExtensionName) = 0;
  virtual HRESULT GetNProps(int32_t* plProps) = 0;
  virtual HRESULT FindProp(const std::string& bstrPropName, int32_t* plPropNum) = 0;
  virtual HRESULT GetPropName(int32_t lPropNum, int32_t lPropAlias, std::string* pbstrPropName) = 0;
  virtual HRESULT GetPropVal(int32_t lPropNum, OleVariant* pvarPropVal) = 0;
  virtual HRESULT SetPropVal(int32_t lPropNum, OleVariant* varPropVal) = 0;
  virtual HRESULT IsPropReadable(int32_t lPropNum, int32_t* pboolPropRead) = 0;
  virtual HRESULT IsPropWritable(int32_t lPropNum, int32_t* pboolPropWrite) = 0;
  virtual HRESULT GetNMethods(int32_t* plMethods) = 0;
  virtual HRESULT FindMethod(const std::string& bstrMethodName, int32_t* plMethodNum) = 0;
  virtual HRESULT GetMethodName(int32_t lMethodNum, int32_t lMethodAlias,
                                std::string* pbstrMethodName) = 0;
  virtual HRESULT GetNParams(int32_t lMethodNum, int32_t* plParams) = 0;
  virtual HRESULT GetParamDefValue(int32_t lMethodNum, int32_t lParamNum,
                                   OleVariant* pvarParamDefValue) = 0;
  virtual HRESULT HasRetVal(int32_t lMethodNum, int32_t* pboolRetValue) = 0;
  virtual HRESULT CallAsProc(int32_t lMethodNum, SafeArray** paParams) = 0;
  virtual HRESULT CallAsFunc(int32_t lMethodNum, OleVariant* pvarRetValue,
                             SafeArray** paParams) = 0;
  virtual HRESULT SetLocale(const std::string& bstrLocale) = 0;

 protected:
  // Protected and not virtual, so that an object can't be deleted through this interface: its life
  // is governed by the reference count of IUnknown.
  ~ILanguageExtender() = default;
};

struct IInitDone : IUnknown {
  static constexpr IID iid = velkor::com::MakeGUID("{AB634001-F13D-11D0-A459-004095E1DAEA}");
  using Base = IUnknown;
  virtual HRESULT Init(IDispatch* pConnection) = 0;
  virtual HRESULT Done() = 0;
  virtual HRESULT GetInfo(SafeArray** pInfo) = 0;

 protected:
  ~IInitDone() = default;
};

// Second names for the iid members, taken from them so that the two can't differ.
inline constexpr IID IID_ILanguageExtender = ILanguageExtender::iid;
inline constexpr IID IID_IInitDone = IInitDone::iid;

/*
 * Generates the common COM-style methods of an add-in class as thin shells over its driver object.
 * A call clears its string outputs, enters AddinMember with a lambda, and the lambda calls a
 * velkor::onec function or the driver itself and stores the result through Res. The HRESULT comes
 * from AddinMember, while the driver's own answer travels in Res, so a caller has to look at both.
 * The state lives in the objects behind GetLogger() and GetDriver(), which the class must provide.
 */
#pragma once
// The members the add-ins of interfaces 1.7 and 2.2 share word for word,
// defined for CLASS (whose driver object is a TDriver1CFN).

#include <fmt/format.h>

#include "onec/AddinMember.h"

// Expand this once per class, at namespace scope, in a source file; CLASS must already declare
// these members with the same signatures. Strings are cleared outside the lambda, so they do not
// keep the caller's old text if the lambda stops early, but numeric outputs and a VARIANT_BOOL Res
// are not preset. GetCurrentStatus and PrintTextDocument call the driver directly and store its
// result without ComBool. Each line except the last needs its backslash, and a // comment inside
// would swallow the lines after it, because lines are joined before comments are removed.
#define VELKOR_ADDIN_FN_MEMBERS(CLASS)                                                           \
  VELKOR_ADDIN_DEVICE_MEMBER(CLASS, Close)                                                       \
                                                                                                 \
  HRESULT CLASS::GetVersion(std::string* Res) {                                                  \
    Res->clear();                                                                                \
    return velkor::onec::AddinMember(                                                            \
        *this, [&] { *Res = velkor::onec::GetVersion(GetLogger(), GetDriver()); });              \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::GetLastError(std::string* ErrorDescription, int32_t* Res) {                     \
    ErrorDescription->clear();                                                                   \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::GetLastError(GetLogger(), GetDriver(), *ErrorDescription);            \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::GetParameters(std::string* TableParameters, VARIANT_BOOL* Res) {                \
    TableParameters->clear();                                                                    \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(                                                              \
          velkor::onec::GetParameters(GetLogger(), GetDriver(), *TableParameters));              \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::SetParameter(const std::string& Name, const OleVariant& Value,                  \
                              VARIANT_BOOL* Res) {                                               \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(                                                              \
          velkor::onec::SetParameter(GetLogger(), GetDriver(), Name, Value));                    \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::Open(std::string* DeviceID, VARIANT_BOOL* Res) {                                \
    DeviceID->clear();                                                                           \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(velkor::onec::Open(                                           \
          GetLogger(), *DeviceID, [&] { return GetDriver().Open(*DeviceID); }));                 \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::DeviceTest(std::string* Description, std::string* DemoModeIsActivated,          \
                            VARIANT_BOOL* Res) {                                                 \
    Description->clear();                                                                        \
    DemoModeIsActivated->clear();                                                                \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(velkor::onec::DeviceTest(                                     \
          GetLogger(), *Description, *DemoModeIsActivated,                                       \
          [&] { return GetDriver().DeviceTest(*Description, *DemoModeIsActivated); }));          \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::GetAdditionalActions(std::string* TableActions, VARIANT_BOOL* Res) {            \
    TableActions->clear();                                                                       \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(                                                              \
          velkor::onec::GetAdditionalActions(GetLogger(), GetDriver(), *TableActions));          \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::DoAdditionalAction(const std::string& ActionName, VARIANT_BOOL* Res) {          \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(                                                              \
          velkor::onec::DoAdditionalAction(GetLogger(), GetDriver(), ActionName));               \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::GetCurrentStatus(const std::string& DeviceID, int32_t* CheckNumber,             \
                                  int32_t* SessionNumber, int32_t* SessionState,                 \
                                  std::string* StatusParameters, VARIANT_BOOL* Res) {            \
    StatusParameters->clear();                                                                   \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = GetDriver().GetCurrentStatus(DeviceID, *CheckNumber, *SessionNumber, *SessionState, \
                                          *StatusParameters);                                    \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::PrintTextDocument(const std::string& DeviceID,                                  \
                                   const std::string& DocumentPackage, VARIANT_BOOL* Res) {      \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      GetLogger().Debug("PrintTextDocument");                                                    \
      *Res = GetDriver().PrintTextDocument(DeviceID, DocumentPackage);                           \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::OpenCashDrawer(const std::string& DeviceID, VARIANT_BOOL* Res) {                \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(                                                              \
          velkor::onec::OpenCashDrawer(GetLogger(), GetDriver(), DeviceID, 0));                  \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::GetLineLength(const std::string& DeviceID, int32_t* LineLength,                 \
                               VARIANT_BOOL* Res) {                                              \
    return velkor::onec::AddinMember(*this, [&] {                                                \
      *Res = velkor::onec::ComBool(                                                              \
          velkor::onec::GetLineLength(GetLogger(), GetDriver(), DeviceID, *LineLength));         \
    });                                                                                          \
  }                                                                                              \
                                                                                                 \
  HRESULT CLASS::SetLang(int32_t LangID) {                                                       \
    return velkor::onec::AddinMember(*this, [&] { velkor::onec::SetLang(LangID); });             \
  }

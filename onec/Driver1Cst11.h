#pragma once
// The driver object behind the 1C add-in of interface 1.1: that of 1.0
// with a settings table instead of the values array. The host reads the
// table, sends each value by name into the current device, and Open makes
// a new device with a copy of those settings.

#include <cstdint>
#include <memory>
#include <string>

#include "onec/AdditionalActions.h"
#include "onec/Driver1Cst.h"
#include "onec/ParamList1C.h"
#include "platform/com/OleVariant.h"

class TDriver1Cst11 : public TDriver1Cst {
 public:
  explicit TDriver1Cst11(ComPtr<IVelkor49> ADriver = {});
  ~TDriver1Cst11() override;

  // ValuesArray is not read (the 1.1 add-in passes none).
  VARIANT_BOOL Open(IDispatch* ValuesArray, std::string& DeviceID) override;
  VARIANT_BOOL DeviceTest(IDispatch* ValuesArray, std::string& AdditionalDescription,
                          std::string& DemoModeIsActivated) override;
  // The Settings document; always true.
  virtual VARIANT_BOOL GetParameters(std::string& TableParameters);

  // None of these clears an earlier error.
  VARIANT_BOOL SetParameter(const std::string& Name, const OleVariant& Value);
  VARIANT_BOOL GetAdditionalActions(std::string& TableActions);
  VARIANT_BOOL DoAdditionalAction(const std::string& ActionName);
  VARIANT_BOOL GetLineLength(const std::string& DeviceID, int32_t& LineLength);
  VARIANT_BOOL PrintBarCode(const std::string& DeviceID, const std::string& BarcodeType,
                            const std::string& Barcode);

  TLogger& GetLogger();
  TParamList1C& ParamList() { return FParamList; }
  TAdditionalActions& AdditionalActions() { return FAdditionalActions; }

  static std::string BaudRateToStr(int32_t Index);
  static std::string ConnectionTypeToStr(int32_t ConnectionType);
  // The rows of the connection page every settings table from 1.1 on
  // starts with, and the three payment names.
  static void AddLinkItems(TParamList1CItems& Items, const std::string& TimeoutDefault);
  static void AddPayNameItems(TParamList1CItems& Items);

 private:
  void CreateParamList();

  std::unique_ptr<TLogger> FLogger11;
  TAdditionalActions FAdditionalActions;
  TParamList1C FParamList;
};

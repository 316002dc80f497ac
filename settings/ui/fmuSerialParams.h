#pragma once
// The page of the local serial connection (type 0).

#include "settings/ui/ConnectionPage.h"

class TfmSerialParams : public TSerialLinePage {
 public:
  explicit TfmSerialParams(QWidget* Parent = nullptr);

  std::string GetInfo() override;
};

#pragma once
// The dump viewer: a memory image as a table of 16 bytes a row, saved to a
// file or compared with a reference file.

#include <string>

#include "foundation/ui/BaseForm.h"

class QPushButton;
class QTableWidget;

// The unit an image was read from.
struct TDeviceRec {
  int Code = 0;
  std::string Description;
};

class TfmDump : public TBaseForm {
 public:
  explicit TfmDump(QWidget* Parent = nullptr);

  void SetDump(const std::string& ADump, const TDeviceRec& ADevice);
  // The image into the table: a row per 16 bytes, at least one.
  void FillGrid();

  QTableWidget* Grid;
  QPushButton* btnSave;
  QPushButton* btnCompare;

 private:
  void btnSaveClick();
  void btnCompareClick();

  std::string FDump;
  TDeviceRec FDevice;
};

// Shows the image in the viewer, modally, owned by Owner.
void ShowDump(QWidget* Owner, const std::string& ADump, const TDeviceRec& ADevice);
// Asks for a file and writes the image into it as it stands.
void SaveDump(QWidget* Owner, const std::string& ADump);

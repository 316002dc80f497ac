#pragma once
// The controls of the simple settings pages, laid out one row each: a
// caption with its number edit or up-down, check boxes and notes across the
// page. Rows keep the order in which they are added.

#include <cstdint>

#include "automation/VelkorInterfaces.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QSpinBox;
class QWidget;

// A number edit's text as an integer: EConvertError "'<text>' is not a
// valid integer value" when it is not one.
int32_t EditInt(const QLineEdit* Edit);
// The same within Min..Max; a number outside raises the page's error and
// puts the focus on the edit.
int32_t EditInt(QLineEdit* Edit, int32_t Min, int32_t Max);
void ShowInt(QLineEdit* Edit, int32_t Value);
// The check box of a Boolean property.
void ShowBool(QCheckBox* Box, VARIANT_BOOL Value);
VARIANT_BOOL BoxBool(const QCheckBox* Box);
// The page's size as its minimum: Width, or wider when its layout needs it,
// and as high as its layout is at that width (the host grows to its largest
// page).
void FitPageSize(QWidget* Page, int Width);

class TParamPageGrid {
 public:
  explicit TParamPageGrid(QWidget* Page);

  // Caption and number edit; the edit takes any text, which the page
  // converts when it writes.
  QLineEdit* Edit(const char* Name, const char* Caption);
  // Caption and an up-down within Min..Max; its edit is named EditName.
  QSpinBox* UpDown(const char* Name, const char* EditName, const char* Caption, int Min, int Max);
  // A check box across the page; a long caption wraps beside the box and
  // a click on it toggles the box as a click on the box's own text does.
  QCheckBox* CheckBox(const char* Name, const char* Caption);
  // A fixed text across the page.
  void Note(const char* Text);
  // A widget across the page.
  void Add(QWidget* Widget);
  // The rest of the page stays empty; the page is Width wide at least.
  void End(int Width);

  QGridLayout* Layout() const { return FGrid; }

 private:
  QWidget* FPage;
  QGridLayout* FGrid;
  int FRow = 0;
};

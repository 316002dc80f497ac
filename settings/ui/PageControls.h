#pragma once
// The controls a settings page binds to driver properties, and the reads and
// writes of those properties through the page's interface (a failing call
// raises its HRESULT's error).

#include <cstdint>

#include "automation/VelkorInterfaces.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QSpinBox;
class QWidget;

// A named check box or radio button with its caption in the process language.
QCheckBox* PageCheckBox(QWidget* Parent, const char* Name, const char* Caption);
QRadioButton* PageRadioButton(QWidget* Parent, const char* Name, const char* Caption);
// An up-down within Min..Max; its edit is named EditName.
QSpinBox* PageUpDown(QWidget* Parent, const char* Name, const char* EditName, int Min, int Max);
// The page's minimum size: its design size, or more where its layout needs
// more (the host grows to its largest page).
void SetPageSize(QWidget* Page, int Width, int Height);
// A label of a control (a click on it focuses Buddy) or a fixed text.
QLabel* PageLabel(QWidget* Parent, const char* Caption, QWidget* Buddy = nullptr);

using TBoolGetter = HRESULT (IVelkor49::*)(VARIANT_BOOL*);
using TBoolSetter = HRESULT (IVelkor49::*)(VARIANT_BOOL);
using TIntGetter = HRESULT (IVelkor49::*)(int32_t*);
using TIntSetter = HRESULT (IVelkor49::*)(int32_t);

// The property into the control and back.
void ReadBox(IVelkor49& Driver, TBoolGetter Get, QCheckBox* Box);
void WriteBox(IVelkor49& Driver, TBoolSetter Set, const QCheckBox* Box);
void ReadUpDown(IVelkor49& Driver, TIntGetter Get, QSpinBox* UpDown);
void WriteUpDown(IVelkor49& Driver, TIntSetter Set, const QSpinBox* UpDown);
int32_t ReadInt(IVelkor49& Driver, TIntGetter Get);
// Two radio buttons bound to an integer: 0 selects the first, any other
// value the second; written as 0 for the first, 1 otherwise.
void ReadRadioPair(IVelkor49& Driver, TIntGetter Get, QRadioButton* First, QRadioButton* Second);
void WriteRadioPair(IVelkor49& Driver, TIntSetter Set, const QRadioButton* First);

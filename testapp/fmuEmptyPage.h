#pragma once
// The page of a tab whose functions are not here yet: its name and caption.

#include <string>

#include "testapp/untPages.h"

class TfmEmptyPage : public TPage {
 public:
  // Name: the form name ("fm" and the class name without "Tfm").
  TfmEmptyPage(QWidget* Parent, const std::string& Name, const char* Caption);
};

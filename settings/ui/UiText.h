#pragma once
// The engine's texts (UTF-8) on the forms.

#include <QString>
#include <string>

inline QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

#pragma once
// The line a logical device shows in the devices dialog and in the device box
// of the property page.

#include <string>

// "№ 3 Name" for numbers below 10, "№12 Name" from 10 on, so that the names
// of a list line up.
std::string GetDeviceName(const std::string& Name, int Number);

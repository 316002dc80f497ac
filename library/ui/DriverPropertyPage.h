#pragma once
// The driver's property page class of this library.

// Registers it once; true.
bool DriverPropertyPageRegistered();

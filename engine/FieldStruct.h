#pragma once
// One cached structure of a device-table field, learned from the device's
// field-structure answer and kept for the rest of the connection.

#include <cstdint>
#include <string>
#include <vector>

struct TFieldStruct {
  int32_t TableNumber = 0;
  int32_t FieldNumber = 0;
  std::string FieldName;
  int32_t FieldSize = 0;
  uint64_t MinValue = 0;
  uint64_t MaxValue = 0;
  bool FieldType = false;  // true: a string field
};

// In insertion order, at most one entry per (table, field).
using TFieldStructs = std::vector<TFieldStruct>;

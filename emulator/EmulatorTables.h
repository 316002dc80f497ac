#pragma once
// The device's settings tables as a cash register has them: tables 1 to 24
// with text and integer fields, one- and many-row tables; table
// initialisation (24h) and a refused write scripted for one cell.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velkor::emu {

struct DeviceState;
class EmulatorDevice;

struct TablesState {
  // One cell whose write (1Eh) the device refuses with `error` (0: none).
  uint8_t faultTable = 0;
  uint16_t faultRow = 0;
  uint8_t faultField = 0;
  uint8_t faultError = 0;
  // Table initialisations (24h) the device was asked for.
  int initCount = 0;
  // What 24h restores when a test set its own tables; empty: the default set.
  std::function<void(DeviceState&)> restore;
};

// One field of a test's own table and its value in every row (UTF-8 text,
// or the integer for an integer field).
struct EmulatedField {
  std::string name;
  bool isString = false;
  uint8_t size = 1;
  uint64_t min = 0;
  uint64_t max = 0;
  std::vector<std::string> values;  // by row from 1; missing rows hold zero bytes
};
struct EmulatedTable {
  uint8_t number = 0;
  std::string name;
  uint16_t rows = 1;
  std::vector<EmulatedField> fields;  // field numbers from 1
};

// Replaces every table of the device by these; 24h brings these back. The
// passwords the device accepts stay as they are.
void ReplaceTables(DeviceState& s, const std::vector<EmulatedTable>& Tables);

void AddTablesHandlers(EmulatorDevice& device);

// Every table's fields numbered from 1 without a gap: a field a part of the
// device added further on gets reserved fields before it.
void FillFieldGaps(DeviceState& s);
// What table initialisation does: the tables a fresh device has, or the
// test's own set.
void InitTables(DeviceState& s);

}  // namespace velkor::emu

#pragma once
// What the device keeps that a receipt journal reads back: the payment type
// names, the user's name, address, place of settlement and the tax service's
// site in the FN table.

namespace velkor::emu {

class EmulatorDevice;

// Describes the fields a default table set has not described yet.
void AddJournalTables(EmulatorDevice& device);

}  // namespace velkor::emu

#pragma once
// An FN archive with a known history for the archive export tests: a
// registration, sessions with receipts, an optional re-registration, at fixed
// dates, with OFD tickets for the first documents only.

#include <cstdint>
#include <string>

namespace velkor::emu {

struct DeviceState;

struct FNArchiveHistory {
  // Tag 1002 (offline mode) of the registration.
  uint8_t autonomous = 0;
  // Tag 1017 (the OFD's taxpayer number, 12 bytes); empty: no such tag.
  std::string ofdInn = "7709876543  ";
  int sessions = 1;
  int receiptsPerSession = 1;
  // After this session (from 1) a re-registration sets 1002 to
  // reregisteredAutonomous; 0: none.
  int reregisterAfterSession = 0;
  uint8_t reregisteredAutonomous = 1;
  // Documents 1 .. tickets have their OFD ticket.
  int tickets = 3;
};

// Replaces the FN's documents and registrations by the history: document 1
// the registration (2024-03-01 09:00), then for each session its opening,
// its receipts (three items, the first with a marking code, 1162) and its
// closing, a minute apart, each session a day after the one before.
void FillFNArchive(DeviceState& state, const FNArchiveHistory& history);

// The marking code of the receipts' first item (tag 1162).
inline constexpr char kArchiveMarkingCode[] = "\x00\x05\x04\x60\x7F\x12\x34\x56\x78\x9AQWERTY";

}  // namespace velkor::emu

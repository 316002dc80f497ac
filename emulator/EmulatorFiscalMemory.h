#pragma once
// The fiscal memory of the classic device: a record of every Z report and
// of every fiscalisation, read back by the range reports, the record sums
// and the fiscalisation parameters.

#include <cstdint>
#include <string>
#include <vector>

namespace velkor::emu {

class EmulatorDevice;

// Device error bytes of the fiscal memory.
inline constexpr uint8_t kErrNoData = 0x08;             // nothing recorded in the range
inline constexpr uint8_t kErrRegistrationsFull = 0x1A;  // all fiscalisations used
inline constexpr uint8_t kErrBadDate = 0x22;            // a date that is no date
inline constexpr uint8_t kErrFiscalMemoryFull = 0x70;   // no room for another session

inline constexpr size_t kMaxFiscalizations = 16;

// Date bytes as the device keeps them: day, month, year - 2000.
struct FmDate {
  uint8_t day = 0;
  uint8_t month = 0;
  uint8_t year = 0;
};

// One closed session: its number, the date of its Z report and the
// session totals by receipt type (sale, buy, return of a sale, of a buy).
struct FmSessionRecord {
  uint16_t session = 0;
  FmDate date;
  int64_t totals[4] = {0, 0, 0, 0};
};

// One fiscalisation: the tax inspector's new password, the registration
// and taxpayer numbers, the last closed session and the date.
struct FmFiscalization {
  uint32_t password = 0;
  uint64_t rnm = 0;
  uint64_t inn = 0;
  uint16_t session = 0;
  FmDate date;
};

struct FiscalMemoryState {
  std::vector<FmSessionRecord> sessions;
  std::vector<FmFiscalization> fiscalizations;
  // Besides the operator passwords, the tax inspector's, once fiscalised.
  uint32_t taxPassword = 0;
  // Summary resets (27h), initialisations (61h), interrupted full reports.
  int summaryResets = 0;
  int initializations = 0;
  int interruptedReports = 0;
};

// Installs 27h, 60h-6Ah (but 6Bh) and records each Z report (41h, C6h).
void AddFiscalMemoryHandlers(EmulatorDevice& device);

}  // namespace velkor::emu

#pragma once
// One fiscal document read back from the FN, with its OFD ticket, as the
// archive keeps it.

#include <cstdint>
#include <string>

#include "foundation/DriverTypes.h"

struct TFNTicketRec {
  std::string Data;          // the whole ticket answer, bytes; empty: no ticket read
  TDateTime Date = 0;        // date and time of the ticket
  std::string DocumentMac;   // the operator's fiscal sign, 18 bytes
  uint32_t DocumentNum = 0;  // the document the ticket was asked for
};

struct TFNDocumentRec {
  int32_t DocumentNumber = 0;
  int32_t DocumentType = 0;
  int32_t DataLength = 0;  // as the FN gives it before the body is read
  std::string Data;        // the body: the TLV blocks joined, bytes
  TFNTicketRec Ticket;
};

#pragma once
// One fiscal document read back from the FN, with its OFD ticket, as the
// archive keeps it, and the archive's own list of such documents with their
// tag trees.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fiscal/TLVTag.h"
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

  // The value of the first top-level item of the body with that tag, or
  // empty; an item cut short gives the bytes that are there.
  std::string FindTag(int32_t Tag) const;
};

// The register's mode as the tax-service archive wraps documents in it.
enum TAutoMode {
  amAuto = 0,     // offline mode of the register
  amNone = 1,     // data-transfer mode
  amUnknown = 2,  // no registration seen yet
};

class TFNDocuments;

class TFNDocument {
 public:
  explicit TFNDocument(const TFNDocumentRec& AData);
  ~TFNDocument();
  TFNDocument(const TFNDocument&) = delete;
  TFNDocument& operator=(const TFNDocument&) = delete;

  // For document types 1 to 7, 11, 21, 31 and 41, the body with its first
  // two bytes replaced by the type + 100, little-endian; otherwise empty.
  std::string Wrap(TAutoMode AMode, const std::string& AInnOfd) const;

  TTLVTags& Tags() { return FTags; }
  const TTLVTags& Tags() const { return FTags; }
  const TFNDocumentRec& Data() const { return FData; }
  TFNDocuments* Owner() const { return FOwner; }

 private:
  friend class TFNDocuments;
  TTLVTags FTags;
  TFNDocumentRec FData;
  TFNDocuments* FOwner = nullptr;
};

// Owns its documents, in the order they were added.
class TFNDocuments {
 public:
  TFNDocuments();
  ~TFNDocuments();
  TFNDocuments(const TFNDocuments&) = delete;
  TFNDocuments& operator=(const TFNDocuments&) = delete;

  int Count() const { return static_cast<int>(FList.size()); }
  // Zero-based; an index out of range raises std::out_of_range.
  TFNDocument* Items(int Index) const;
  // A document for a copy of the record, at the end.
  TFNDocument* Add(const TFNDocumentRec& AData);
  // Frees the document and takes it out of the list.
  void Remove(TFNDocument* ADocument);
  void Clear();

 private:
  std::vector<std::unique_ptr<TFNDocument>> FList;
};

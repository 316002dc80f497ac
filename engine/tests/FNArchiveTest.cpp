// The FN archive read out of the emulator's FN and saved in each format:
// the files equal golden files built apart from the driver (see
// fiscal/tests/golden/FNArchive.md), the tickets stop at the first document
// without one, and a document that cannot be read is never added.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "emulator/EmulatorFN.h"
#include "emulator/EmulatorFNArchive.h"
#include "engine/tests/EngineTestSupport.h"
#include "fiscal/FNReport.h"
#include "fiscal/TLVParser.h"
#include "foundation/FileUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/TestPaths.h"

namespace {

using velkor::emu::DeviceState;
using velkor::emu::FNArchiveHistory;

std::string Golden(const std::string& Name) {
  return ReadFileData(std::string(VELKOR_SOURCE_DIR) + "/fiscal/tests/golden/" + Name);
}

uint32_t ZlibCRC(const std::string& Data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Data.data()), static_cast<uInt>(Data.size())));
}

// Splits at CRLF. A closing CRLF yields no empty last element, so "a\r\nb\r\n" and "a\r\nb" both
// give two lines. When no CRLF is left, End is npos and the oversized count is cut by substr to
// the rest of the text.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  for (size_t At = 0; At < Text.size();) {
    const size_t End = Text.find("\r\n", At);
    Result.push_back(Text.substr(At, End - At));
    At = End == std::string::npos ? Text.size() : End + 2;
  }
  return Result;
}

bool Exists(const std::string& Path) {
  struct stat St {};
  return stat(Path.c_str(), &St) == 0;
}

// Each test starts connected to an emulated device holding the default history, with a temporary
// folder of its own. Tests needing another history call Fill before Read.
class FNArchiveTest : public enginetest::TProtocolTest {
 protected:
  void SetUp() override {
    // One transmission per command, so that a dropped answer fails one Send.
    P.Set_MaxAnsCount(1);
    P.UseCommandTimeout = true;
    P.FCommandTimeout = 300;
    Connect([](DeviceState& S) { FillFNArchive(S, FNArchiveHistory{}); });
    Dir = velkor::testing::MakeTempDir("fnarchive");
  }

  void Fill(const FNArchiveHistory& History) {
    emu.Device().WithState([&](DeviceState& S) { FillFNArchive(S, History); });
  }
  // Begins a new reading of the given type, then asks for First to Last one by one. A failed
  // ASSERT leaves only this helper, not the calling test, so the test goes on with whatever was
  // read.
  void Read(int Type, int First, int Last) {
    P.FNArchiveType = Type;
    ASSERT_EQ(P.FNBeginReadArchive(), 0) << P.ResultCodeDescription;
    for (int Number = First; Number <= Last; ++Number) {
      P.DocumentNumber = Number;
      ASSERT_EQ(P.FNReadArchiveItem(), 0) << Number << ": " << P.ResultCodeDescription;
    }
  }
  // Leaves P.FileName at the saved path. A missing file comes back as an empty string, so the
  // caller's comparison fails instead of the read.
  std::string Save(const std::string& Name) {
    P.FileName = Dir + "/" + Name;
    EXPECT_EQ(P.FNSaveArchive(), 0) << P.ResultCodeDescription;
    return Exists(P.FileName) ? ReadFileData(P.FileName) : std::string();
  }
  // Counts the FF 3C commands the device got since the last ClearReceived, so clear before the
  // reading to be measured.
  int TicketRequests() {
    int Count = 0;
    for (const auto& C : Sent(0xFF))
      if (C.size() > 1 && static_cast<uint8_t>(C[1]) == 0x3C) ++Count;
    return Count;
  }

  std::string Dir;
};

TEST_P(FNArchiveTest, EachFormatEqualsItsGoldenFile) {
  // Formats 0 and 1 begin with the registration parameters, which equal
  // document 1: one of them is kept.
  Read(0, 1, 4);
  EXPECT_EQ(P.FNReport().Documents().Count(), 4);
  EXPECT_EQ(Save("archive.bin"), Golden("FNArchive0.bin"));
  // Only the type changes here: the same four documents already in the report are saved again,
  // with no second reading.
  P.FNArchiveType = 1;
  EXPECT_EQ(Save("archive.dump"), Golden("FNArchive1.txt"));

  emu.Device().ClearReceived();
  Read(2, 1, 4);
  EXPECT_EQ(TicketRequests(), 4);  // the fourth has none: the reading stops there
  const std::string Archive = Save("archive.fnd");
  const std::string Expected = Golden("FNArchive2.bin");
  // The fixed offsets below line up only when both files have the same length, so a difference
  // ends the test here.
  ASSERT_EQ(Archive.size(), Expected.size());
  // The program name carries the version, and the checksum covers it.
  EXPECT_EQ(Archive.substr(0, 53), Expected.substr(0, 53));
  // The name fills bytes 53 to 308, padded with spaces on the right. The padding is counted from
  // the text encoded in code page 866, whose length can differ from the source string's.
  EXPECT_EQ(Archive.substr(53, 256),
            UnicodeToAnsi(ArchiveProgramName(), 866) +
                std::string(256 - UnicodeToAnsi(ArchiveProgramName(), 866).size(), ' '));
  EXPECT_EQ(Archive.substr(309, 45), Expected.substr(309, 45));
  EXPECT_EQ(Archive.substr(358), Expected.substr(358));
  // The checksum sits in bytes 354 to 357 and covers everything except itself: the 354 bytes
  // before it and the documents from 358 on.
  const uint32_t CRC = ZlibCRC(Archive.substr(0, 354) + Archive.substr(358));
  EXPECT_EQ(Archive.substr(354, 4), std::string(reinterpret_cast<const char*>(&CRC), 4));

  const std::vector<std::string> Summary =
      Lines(AnsiToUnicode(ReadFileData(Dir + "/archive.txt"), 1251));
  const std::vector<std::string> ExpectedSummary =
      Lines(AnsiToUnicode(Golden("FNArchive2.txt"), 1251));
  ASSERT_EQ(Summary.size(), ExpectedSummary.size());
  for (size_t i = 0; i < Summary.size(); ++i) {
    if (i == 1)
      EXPECT_EQ(Summary[i], "Программа выгрузки: " + ArchiveProgramName());
    else if (i == 7)
      EXPECT_EQ(Summary[i], "CRC               : " + std::to_string(CRC));
    else
      EXPECT_EQ(Summary[i], ExpectedSummary[i]) << "line " << i + 1;
  }
}

TEST_P(FNArchiveTest, TicketsAreAskedForUpToTheFirstDocumentWithoutOne) {
  FNArchiveHistory History;
  History.sessions = 2;
  Fill(History);
  emu.Device().ClearReceived();
  Read(2, 1, 7);
  // Documents 1 to 3 have tickets and the fourth request finds none, so documents 5 to 7 are not
  // asked about: four requests for seven documents.
  EXPECT_EQ(TicketRequests(), 4);
  const TFNDocuments& Documents = P.FNReport().Documents();
  ASSERT_EQ(Documents.Count(), 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(Documents.Items(i)->Data().Ticket.Data.empty(), i >= 3) << "document " << i + 1;
}

TEST_P(FNArchiveTest, AReRegistrationChangesTheModeAfterItself) {
  FNArchiveHistory History;
  History.sessions = 2;
  History.reregisterAfterSession = 1;
  History.reregisteredAutonomous = 1;
  Fill(History);
  Read(2, 1, 8);
  P.FileName = Dir + "/archive.fnd";
  ASSERT_EQ(P.FNSaveArchive(), 0) << P.ResultCodeDescription;
  const TFNDocuments& Documents = P.FNReport().Documents();
  ASSERT_EQ(Documents.Count(), 8);
  EXPECT_EQ(Documents.Items(4)->Data().DocumentType, 11);
  // The re-registration is document 5, index 4. It still goes under the old outer tag 65022; 65021
  // starts with document 6.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(Documents.Items(i)->Tags().Items(0)->TagID(), i < 5 ? 65022 : 65021)
        << "document " << i + 1;

  // The registration parameters are now the re-registration's: document 1
  // differs from them and stays.
  Read(0, 1, 8);
  // The registration parameters come first and the eight documents follow, making nine. Document 5
  // has thus moved from index 4 to index 5, where its data equals that of item 0.
  ASSERT_EQ(Documents.Count(), 9);
  EXPECT_EQ(Documents.Items(0)->Data().Data, Documents.Items(5)->Data().Data);
}

TEST_P(FNArchiveTest, TheNextFNsArchiveCarriesNoOtherOFD) {
  Read(2, 1, 4);
  // This save comes first so that anything the driver kept from it would show up in the second
  // archive.
  Save("first.fnd");
  FNArchiveHistory History;
  History.ofdInn.clear();
  Fill(History);
  Read(2, 1, 4);
  const std::string Archive = Save("second.fnd");
  // Parsing starts after the 358-byte header, and substr would throw on a shorter archive.
  ASSERT_GT(Archive.size(), 358u);
  TTLVParser Parser;
  Parser.Parse(Archive.substr(358));
  int Tickets = 0;
  for (int i = 0; i < Parser.Items().Count(); ++i) {
    const TTLVTag* Ticket = Parser.Items().Items(i)->Items().FindTag(107);
    if (!Ticket) continue;
    ++Tickets;
    EXPECT_FALSE(Ticket->Items().TagExists(1017)) << "document " << i + 1;
  }
  // Without this count the loop would also pass on an archive with no tickets at all.
  EXPECT_EQ(Tickets, 3);
}

TEST_P(FNArchiveTest, ADocumentThatCannotBeReadIsNotAdded) {
  struct Case {
    const char* Name;
    uint16_t Code;
    velkor::emu::FNFault Fault;
    bool Negative;  // a link failure, not the FN's refusal
  };
  velkor::emu::FNFault Refused;
  Refused.errorCount = 1;
  Refused.error = velkor::emu::kErrFNState;
  velkor::emu::FNFault Lost;
  Lost.dropCount = 3;
  const Case Cases[] = {
      {"the FN refuses the document", 0xFF3A, Refused, false},
      {"the FN ends the body before its length", 0xFF3B, Refused, false},
      {"the body is lost on the link", 0xFF3B, Lost, true},
      {"the ticket is lost on the link", 0xFF3C, Lost, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Starts a new reading in each case, so the report holds just document 1 before the fault is
    // set.
    Read(2, 1, 1);
    // The case before may have broken off in the middle of a body, so the device's reading state
    // is reset along with its faults.
    emu.Device().WithState([&](DeviceState& S) {
      S.fn.reading = false;
      S.fn.faults.clear();
      S.fn.faults[C.Code] = C.Fault;
    });
    P.DocumentNumber = 2;
    const int32_t R = P.FNReadArchiveItem();
    EXPECT_EQ(R, P.ResultCode);
    if (C.Negative)
      EXPECT_LT(R, 0);
    else
      EXPECT_EQ(R, velkor::emu::kErrFNState);
    // Holds for the lost ticket too: a body already read is not added without the ticket's answer.
    EXPECT_EQ(P.FNReport().Documents().Count(), 1);
    // The next try reads the document whole, its ticket included.
    emu.Device().WithState([](DeviceState& S) { S.fn.faults.clear(); });
    // DocumentNumber is not set again, so this also checks that the failed try left it at 2.
    ASSERT_EQ(P.FNReadArchiveItem(), 0) << P.ResultCodeDescription;
    ASSERT_EQ(P.FNReport().Documents().Count(), 2);
    EXPECT_FALSE(P.FNReport().Documents().Items(1)->Data().Ticket.Data.empty());
  }
}

TEST_P(FNArchiveTest, BeginAndSaveRefusals) {
  // A begin refused at the serial number, or at the registration document
  // after the header's reads: its code, the report emptied, no header kept
  // from the reading before.
  for (const auto& [command, type] : {std::pair{0xFF02, 2}, std::pair{0xFF0E, 0}}) {
    SCOPED_TRACE(command);
    // Fills the report and header first; otherwise the emptiness checks below would prove nothing.
    Read(2, 1, 2);
    P.FNArchiveType = type;
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // by its plain name.
    emu.Device().WithState([command = command](DeviceState& S) {
      S.fn.faults[static_cast<uint16_t>(command)].errorCount = 1;
      S.fn.faults[static_cast<uint16_t>(command)].error = velkor::emu::kErrFNState;
    });
    EXPECT_EQ(P.FNBeginReadArchive(), velkor::emu::kErrFNState);
    EXPECT_EQ(P.FNReport().Documents().Count(), 0);
    EXPECT_EQ(P.FNReport().Header().Signature, 0u);
    EXPECT_EQ(P.FNReport().Header().FSSerial, "");
    emu.Device().WithState([](DeviceState& S) { S.fn.faults.clear(); });
  }

  Read(2, 1, 2);
  P.FNArchiveType = 3;
  P.FileName = Dir + "/three.bin";
  // Cleared so that the check below shows the refused save sent nothing to the device.
  emu.Device().ClearReceived();
  EXPECT_EQ(P.FNSaveArchive(), -9);
  EXPECT_EQ(P.ResultCodeDescription, "Неверное значение свойства FNArchiveType.");
  EXPECT_FALSE(Exists(P.FileName));
  EXPECT_TRUE(emu.Device().Received().empty());

  // A file that cannot be made: -8 with the reason.
  P.FNArchiveType = 0;
  // A regular file stands where the path needs a folder, so creation fails whatever rights the
  // test runs with.
  WriteFileData(Dir + "/file", "");
  P.FileName = Dir + "/file/archive.bin";
  EXPECT_EQ(P.FNSaveArchive(), -8);
  EXPECT_NE(P.ResultCodeDescription.find("Cannot create file"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Protocols, FNArchiveTest, ::testing::Values(1, 2));

}  // namespace

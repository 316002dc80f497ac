// The archive report and its three files, from documents built here: which
// documents each format keeps, the tax service's filtering and wrapping, the
// checksums, the header's fixed widths and the files a save leaves.

#include "fiscal/FNReport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "fiscal/tests/FiscalTestSupport.h"
#include "foundation/BinUtils.h"
#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "foundation/TaxCRC32.h"
#include "foundation/TextEncoding.h"
#include "platform/testing/TestSupport.h"

using fiscaltest::TLV;

namespace {

std::string Byte(int Value) {
  return std::string(1, static_cast<char>(Value));
}

// Offset counts from zero while BinToInt counts from one, hence the + 1.
uint32_t Le32(const std::string& Data, size_t Offset) {
  return static_cast<uint32_t>(BinToInt(Data, static_cast<int>(Offset) + 1, 4));
}

// Each body starts with tag 1040, so the expected shapes have it first. DataLength must equal the
// size of Data; without Ticket the ticket fields keep their defaults.
TFNDocumentRec Doc(int Number, int Type, const std::string& Body, bool Ticket = false) {
  TFNDocumentRec Rec;
  Rec.DocumentNumber = Number;
  Rec.DocumentType = Type;
  Rec.Data = TLV(1040, IntToBin(Number, 4)) + Body;
  Rec.DataLength = static_cast<int32_t>(Rec.Data.size());
  if (Ticket) {
    Rec.Ticket.Data = "ticket";
    Rec.Ticket.Date = EncodeDate(2024, 3, 1) + EncodeTime(10, 0, 0, 0);
    Rec.Ticket.DocumentMac = std::string(18, '\x5A');
    Rec.Ticket.DocumentNum = static_cast<uint32_t>(Number);
  }
  return Rec;
}

// Carries a ticket in every case. An empty InnOfd leaves tag 1017 out, but 1002 is always written,
// so a registration without 1002 has to be built with Doc.
TFNDocumentRec Registration(int Number, int Type, int Autonomous, const std::string& InnOfd) {
  std::string Body = TLV(1002, Byte(Autonomous));
  if (!InnOfd.empty()) Body += TLV(1017, InnOfd);
  return Doc(Number, Type, Body, true);
}

// The numbers of a tag list, children in brackets: "65022[103[1040,1059[1023]]]".
std::string Shape(const TTLVTags& Tags) {
  std::string Result;
  for (int i = 0; i < Tags.Count(); ++i) {
    if (i > 0) Result += ",";
    const TTLVTag* T = Tags.Items(i);
    Result += std::to_string(T->TagID());
    // A tag without children prints as a bare number, so an empty group and a plain value look the
    // same.
    if (T->Items().Count() > 0) Result += "[" + Shape(T->Items()) + "]";
  }
  return Result;
}

// The binary checksum worked bit by bit: FFFFFFFFh, every bit of the data
// and of four zero bytes shifted in on the right, 04C11DB7h xored in when a
// one falls out on the left.
uint32_t BitwiseCRC(const std::string& Data) {
  uint32_t R = 0xFFFFFFFFu;
  // The four zero bytes carry the last data bits through the 32-bit register; with no data they
  // are the only 32 steps.
  const std::string All = Data + std::string(4, '\0');
  for (char C : All) {
    for (int Bit = 7; Bit >= 0; --Bit) {
      const bool Out = R >> 31;
      R = R << 1 | ((static_cast<uint8_t>(C) >> Bit) & 1);
      if (Out) R ^= 0x04C11DB7u;
    }
  }
  return R;
}

// The fixed value ties the checksum to a known number; BitwiseCRC then covers 0, 9 and 700 bytes.
// Since 91 is odd, i * 91 % 256 goes through all 256 byte values, those from 80h up included.
TEST(FNReport, BinaryChecksum) {
  EXPECT_EQ(ArchiveCRC32("123456789"), 0x373C5870u);
  std::string Long;
  for (int i = 0; i < 700; ++i) Long += static_cast<char>(i * 91 % 256);
  for (const std::string& Data : {std::string(), std::string("123456789"), Long})
    EXPECT_EQ(ArchiveCRC32(Data), BitwiseCRC(Data)) << Data.size();
}

TEST(FNReport, EmptyReport) {
  TFNReport Report;
  TFNReportHeader Header;
  Header.Signature = kFNReportSignature;
  Report.SetHeader(Header);
  Report.ParseDocuments();
  TSaveParams Params;
  Params.IncludeCRC = true;
  // Signature, a zero count and the checksum make 4 + 4 + 4 = 12 bytes; the checksum covers the
  // eight before it.
  const std::string Bin = TFNReportBinWriter().GetData(Report, Params);
  EXPECT_EQ(Bin.substr(0, 8), std::string("CRPT") + std::string(4, '\0'));
  ASSERT_EQ(Bin.size(), 12u);
  EXPECT_EQ(Le32(Bin, 8), ArchiveCRC32(Bin.substr(0, 8)));

  // The documents are parsed again because the tax service writer goes with ParseDocuments2. Its
  // header takes 358 bytes even with no documents: two zero counts at 346 and 350, and at 354 the
  // checksum of what precedes it.
  Report.ParseDocuments2();
  const std::string Tax = TFNReportBinWriter2().GetData(Report, Params);
  ASSERT_EQ(Tax.size(), 358u);
  EXPECT_EQ(Tax.substr(346, 8), std::string(8, '\0'));
  EXPECT_EQ(Le32(Tax, 354), CRC32I_Table(Tax.substr(0, 354)));
}

// Document 1 stays as a registration, without any 1162, and document 3 because 1162 sits inside
// its 1059 item. The filter works in the writers: all four documents remain in the report, so the
// kept ones are still at indexes 0 and 2.
TEST(FNReport, MarkingOnlyKeepsDocumentsWithMarkingDataInTheFirstTwoFormats) {
  TFNReport Report;
  Report.Add(Registration(1, 1, 0, "7709876543  "));                         // tag 1: kept
  Report.Add(Doc(2, 3, TLV(1059, TLV(1043, Byte(5)))));                      // no marking
  Report.Add(Doc(3, 3, TLV(1059, TLV(1162, "code") + TLV(1043, Byte(5)))));  // 1162 deep
  Report.Add(Doc(4, 5, TLV(1038, IntToBin(1, 4))));
  Report.ParseDocuments();
  TSaveParams Params;
  Params.Only1162 = true;
  const std::string Bin = TFNReportBinWriter().GetData(Report, Params);
  ASSERT_EQ(Le32(Bin, 4), 2u);
  const std::string First = Report.Documents().Items(0)->Tags().GetBinData();
  const std::string Third = Report.Documents().Items(2)->Tags().GetBinData();
  // One offset for each kept document follows the count, measured from the end of that table: 0,
  // then the size of the first. With two documents the data starts at 8 + 2 * 4 = 16.
  EXPECT_EQ(Le32(Bin, 8), 0u);
  EXPECT_EQ(Le32(Bin, 12), First.size());
  EXPECT_EQ(Bin.substr(16), First + Third);  // no checksum asked for

  const std::string Text = AnsiToUnicode(TFNReportTextWriter().GetData(Report, Params), CP_ACP);
  EXPECT_NE(Text.find("Количество документов: 2\r\n"), std::string::npos);
  EXPECT_NE(Text.find("\r\n3,Кассовый чек:\r\n"), std::string::npos);
  EXPECT_EQ(Text.find("1040,ФД:2\r\n"), std::string::npos);
  EXPECT_EQ(Text.find("1040,ФД:4\r\n"), std::string::npos);

  // The third format ignores Only1162: Params is unchanged, yet all four documents are counted and
  // written.
  Report.ParseDocuments2();
  const std::string Tax = TFNReportBinWriter2().GetData(Report, Params);
  EXPECT_EQ(Le32(Tax, 350), 4u);
  EXPECT_EQ(Tax.size(), 358 + Report.Documents().Items(0)->Tags().GetBinData().size() +
                            Report.Documents().Items(1)->Tags().GetBinData().size() +
                            Report.Documents().Items(2)->Tags().GetBinData().size() +
                            Report.Documents().Items(3)->Tags().GetBinData().size());
}

// Wrapper 65021 goes with 1 in tag 1002, 65022 with 0 or with no mode known. The first 1002 seen
// already governs its own document; a later one takes effect from the next document on. So in the
// first case document 4, which switches to 0, is still in 65021 and document 5 is in 65022, while
// in the third case document 2 is in 65021 at once, as document 1 set no mode.
TEST(FNReport, TaxServiceWrapsEachDocumentInTheModeInForceBeforeIt) {
  struct Case {
    const char* Name;
    std::vector<TFNDocumentRec> Docs;
    std::vector<int> Wrappers;
  };
  const Case Cases[] = {
      {"offline from the registration, the change document still offline",
       {Doc(1, 2, ""), Registration(2, 1, 1, ""), Doc(3, 2, ""), Registration(4, 11, 0, ""),
        Doc(5, 2, ""), Registration(6, 11, 1, ""), Doc(7, 2, "")},
       {65022, 65021, 65021, 65021, 65022, 65022, 65021}},
      {"no registration", {Doc(1, 2, ""), Doc(2, 3, "")}, {65022, 65022}},
      {"a registration without 1002 sets nothing",
       {Doc(1, 1, ""), Registration(2, 11, 1, ""), Doc(3, 2, "")},
       {65022, 65021, 65021}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFNReport Report;
    for (const auto& D : C.Docs) Report.Add(D);
    Report.ParseDocuments2();
    ASSERT_EQ(Report.Documents().Count(), static_cast<int>(C.Wrappers.size()));
    for (size_t i = 0; i < C.Wrappers.size(); ++i) {
      const TTLVTags& Tags = Report.Documents().Items(static_cast<int>(i))->Tags();
      ASSERT_EQ(Tags.Count(), 1);
      EXPECT_EQ(Tags.Items(0)->TagID(), C.Wrappers[i]) << "document " << i + 1;
    }
  }
}

TEST(FNReport, TaxServiceFiltersAndNests) {
  // Where the format filters, only 1023, 1043 and 1212 of this item survive.
  const std::string Item = TLV(1030, "name") + TLV(1079, Byte(9)) + TLV(1023, Byte(0) + Byte(1)) +
                           TLV(1043, Byte(9)) + TLV(1162, "code") + TLV(1212, Byte(1));
  struct Case {
    TFNDocumentRec Doc;
    const char* Shape;
  };
  // The level inside the wrapper is the type plus 100: 3 becomes 103, 31 becomes 131. Types 6 and
  // 11 keep their own number one level further down and lose no tags; 7 loses none either but has
  // no extra level. The last case puts the ticket as 107 beside the document, not in it, and
  // without 1017, because no registration named an OFD.
  const Case Cases[] = {
      {Doc(1, 3,
           TLV(1018, "inn") + TLV(1059, Item) + TLV(1059, Item) + TLV(1059, Item) +
               TLV(1020, Byte(27))),
       "65022[103[1040,1059[1023,1043,1212],1059[1023,1043,1212],1059[1023,1043,1212],1020]]"},
      {Doc(2, 31, TLV(1059, Item) + TLV(1021, "cashier")), "65022[131[1040,1059[1023,1043,1212]]]"},
      {Doc(3, 2, TLV(1038, Byte(1)) + TLV(1021, "cashier") + TLV(1012, IntToBin(0, 4))),
       "65022[102[1040,1038,1012]]"},
      {Doc(4, 5, TLV(1118, Byte(1)) + TLV(1041, "fn")), "65022[105[1040,1041]]"},
      {Doc(5, 21, TLV(1097, Byte(1)) + TLV(1021, "cashier")), "65022[121[1040,1097]]"},
      {Doc(6, 6, TLV(1021, "cashier") + TLV(1059, Item)),
       "65022[106[6[1040,1021,1059[1030,1079,1023,1043,1162,1212]]]]"},
      {Doc(7, 7, TLV(1021, "cashier")), "65022[107[1040,1021]]"},
      {Doc(8, 11, TLV(1021, "cashier")), "65022[111[11[1040,1021]]]"},
      {Doc(9, 3, TLV(1054, Byte(1)), true), "65022[103[1040,1054],107[1012,1078]]"},
  };
  TFNReport Report;
  for (const Case& C : Cases) Report.Add(C.Doc);
  Report.ParseDocuments2();
  for (int i = 0; i < Report.Documents().Count(); ++i)
    EXPECT_EQ(Shape(Report.Documents().Items(i)->Tags()), Cases[i].Shape) << "document " << i + 1;
}

TEST(FNReport, TicketsCarryTheOFDOfThisArchiveOnly) {
  TFNReport Report;
  Report.Add(Registration(1, 1, 0, "7709876543  "));
  Report.Add(Doc(2, 2, "", true));
  Report.ParseDocuments2();
  // The ticket is a child of the wrapper 65022. It leads with 1017, which document 2 itself does
  // not have: the value comes from the registration before it.
  const TTLVTag* Ticket = Report.Documents().Items(1)->Tags().Items(0)->Items().FindTag(107);
  ASSERT_NE(Ticket, nullptr);
  EXPECT_EQ(Shape(Ticket->Items()), "1017,1012,1078");
  EXPECT_EQ(Ticket->Items().Items(0)->Data(), "7709876543  ");
  EXPECT_EQ(Ticket->Items().Items(1)->Data(),
            TFormatTLV::UnixTime2ValueTLV(EncodeDate(2024, 3, 1) + EncodeTime(10, 0, 0, 0)));

  // The next archive, of an FN whose registration names no OFD.
  Report.Clear();
  Report.Add(Registration(1, 1, 0, ""));
  Report.Add(Doc(2, 2, "", true));
  Report.ParseDocuments2();
  Ticket = Report.Documents().Items(1)->Tags().Items(0)->Items().FindTag(107);
  ASSERT_NE(Ticket, nullptr);
  EXPECT_EQ(Shape(Ticket->Items()), "1012,1078");
}

TEST(FNReport, FirstTwoFormatsPutTheDocumentUnderItsTypeWithItsTicket) {
  TFNReport Report;
  Report.Add(Registration(1, 1, 0, "7709876543  "));
  Report.Add(Doc(2, 3, TLV(1054, Byte(1)), true));
  Report.Add(Doc(3, 99, TLV(1054, Byte(1))));  // a type the dictionary lacks: an STLV tag
  Report.ParseDocuments();
  // Here the ticket is the last child of the document itself. The registration's ticket ends with
  // 1017, while the receipt's has none although the archive names an OFD.
  EXPECT_EQ(Shape(Report.Documents().Items(0)->Tags()), "1[1040,1002,1017,107[1012,1078,1017]]");
  EXPECT_EQ(Shape(Report.Documents().Items(1)->Tags()), "3[1040,1054,107[1012,1078]]");
  EXPECT_EQ(Report.Documents().Items(2)->Tags().GetBinData(),
            TLV(99, Report.Documents().Items(2)->Data().Data));
}

TEST(FNReport, TaxServiceHeaderFieldsKeepTheirWidths) {
  TFNReport Report;
  TFNReportHeader Header;
  Header.RNM = std::string(30, '7');        // longer than its 20 bytes
  Header.FSSerial = "ФН 9999078900012345";  // longer than 16, not ASCII
  Header.FFD = 4;
  Report.SetHeader(Header);
  Report.Add(Doc(1, 2, ""));
  Report.ParseDocuments2();
  TFNReportBinWriter2 Writer;
  Writer.SetProgramName(std::string(300, 'p'));
  const std::string Tax = Writer.GetData(Report, {});
  const std::string Area = Report.Documents().Items(0)->Tags().GetBinData();
  ASSERT_EQ(Tax.size(), 358 + Area.size());
  // The offsets follow from the widths: 53 + 256 + 20 + 16 + 1 = 346, then two counts and the
  // checksum of four bytes each, 358 in all. The title has 21 characters, so 32 spaces fill it to
  // 53.
  EXPECT_EQ(Tax.substr(0, 53), UnicodeToAnsi("Отчет о считывании ФД", 866) + std::string(32, ' '));
  EXPECT_EQ(Tax.substr(53, 256), std::string(256, 'p'));
  EXPECT_EQ(Tax.substr(309, 20), std::string(20, '7'));
  // The cut comes after the conversion to 866, where 16 bytes hold 16 characters; 16 bytes of
  // UTF-8 would hold only 14 of these.
  EXPECT_EQ(Tax.substr(329, 16), UnicodeToAnsi("ФН 9999078900012", 866));
  EXPECT_EQ(Tax[345], '\x04');
  EXPECT_EQ(Le32(Tax, 346), 1u);
  EXPECT_EQ(Le32(Tax, 350), 1u);
  // Written even with default parameters, the checksum covers the header up to its own field and
  // then the documents, leaving out its own four bytes.
  EXPECT_EQ(Le32(Tax, 354), CRC32I_Table(Tax.substr(0, 354) + Area));
  EXPECT_EQ(Tax.substr(358), Area);

  // The summary is made from the finished bytes alone; its text is in 1251 although the header's
  // is in 866.
  const std::string Summary = AnsiToUnicode(TFNReportBinWriter2::GetSummary(Tax), 1251);
  EXPECT_EQ(Summary.substr(0, Summary.find("---")),
            "Наименование файла: Отчет о считывании ФД\r\n"
            "Программа выгрузки: " +
                std::string(256, 'p') +
                "\r\n"
                "РНМ               : 77777777777777777777\r\n"
                "Номер ФН          : ФН 9999078900012\r\n"
                "Номер весии ФФД   : 4\r\n"
                "Количество смен   : 1\r\n"
                "Количество ФД     : 1\r\n"
                "CRC               : " +
                std::to_string(Le32(Tax, 354)) + "\r\n");
}

// Only the last extension of the file name is replaced, and a dot in a folder name does not count.
// A name that already ends in .txt, in small or capital letters, gets a second one.
TEST(FNReport, SummaryNeverTakesTheArchiveName) {
  const std::pair<const char*, const char*> Cases[] = {
      {"/a/x.fnd", "/a/x.txt"},
      {"/a/x.txt", "/a/x.txt.txt"},
      {"/a/x.TXT", "/a/x.TXT.txt"},
      {"/a.b/x", "/a.b/x.txt"},
      {"x", "x.txt"},
      {"/a/x.tar.gz", "/a/x.tar.txt"},
  };
  for (const auto& [Archive, Summary] : Cases)
    EXPECT_EQ(TFNReportBinWriter2::SummaryFileName(Archive), Summary) << Archive;
}

TEST(FNReport, SavesLeaveWholeFilesOrNone) {
  const std::string Dir = velkor::testing::MakeTempDir("fnreport");
  TFNReport Report;
  Report.Add(Doc(1, 2, ""));
  Report.ParseDocuments2();
  TSaveParams Params;
  Params.FileName = Dir + "/x.txt";
  TFNReportBinWriter2 Writer;
  // Saving in this format writes two files, the archive and its summary; both are compared with
  // what the writer gives in memory.
  Writer.SaveToFile(Report, Params);
  EXPECT_EQ(ReadFileData(Dir + "/x.txt"), Writer.GetData(Report, Params));
  EXPECT_EQ(ReadFileData(Dir + "/x.txt.txt"),
            TFNReportBinWriter2::GetSummary(ReadFileData(Dir + "/x.txt")));

  // A folder that is a regular file: nothing is written, nothing is left.
  WriteFileData(Dir + "/file", "");
  std::vector<std::unique_ptr<TFNReportWriter>> Writers;
  Writers.push_back(std::make_unique<TFNReportBinWriter>());
  Writers.push_back(std::make_unique<TFNReportTextWriter>());
  Writers.push_back(std::make_unique<TFNReportBinWriter2>());
  Params.FileName = Dir + "/file/a.bin";
  for (const auto& W : Writers) EXPECT_ANY_THROW(W->SaveToFile(Report, Params));

  // A summary that cannot be made (an item list whose content is no TLV):
  // no archive either.
  TTLVTags& Inner = Report.Documents().Items(0)->Tags().Items(0)->Items().Items(0)->Items();
  // Inner is reached through 65022 and 102, so the bad item lands among the document's own tags.
  // Two bytes cannot hold even the four-byte header of an item.
  Inner.Add(TTagInfo{1059, 0, ttByteArray, false, "", ""})->SetData("xy");
  Params.FileName = Dir + "/bad.bin";
  EXPECT_THROW(Writer.SaveToFile(Report, Params), EDriverError);
  struct stat St {};
  EXPECT_NE(stat(Params.FileName.c_str(), &St), 0);
  EXPECT_NE(stat((Dir + "/bad.txt").c_str(), &St), 0);
}

}  // namespace

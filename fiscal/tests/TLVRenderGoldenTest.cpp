// The parser's trees and texts of an archive's worth of documents, held to what
// they were when the golden files were written: the text of the first
// documents in full, fingerprints of the rest (every rendering of the whole
// corpus, the trees, and the handling of cut and changed documents).
//
// VELKOR_WRITE_GOLDEN=1 writes the golden files anew from the code as it is.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "fiscal/TLVParser.h"
#include "fiscal/tests/BenchCorpus.h"
#include "foundation/DriverError.h"
#include "platform/testing/TestPaths.h"

#ifndef VELKOR_FISCAL_TESTS_DIR
#error VELKOR_FISCAL_TESTS_DIR names the folder of the golden files
#endif

namespace {

constexpr int kTextDocuments = 300;
const std::string kTextFile = std::string(VELKOR_FISCAL_TESTS_DIR) + "/TLVCorpus.golden.txt";
const std::string kDigestFile = std::string(VELKOR_FISCAL_TESTS_DIR) + "/TLVCorpus.sha256";

bool Writing() {
  const char* Value = std::getenv("VELKOR_WRITE_GOLDEN");
  return Value && std::string(Value) == "1";
}

std::string Sha256(const std::string& Data) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Size = 0;
  EVP_Digest(Data.data(), Data.size(), Digest, &Size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string Result;
  for (unsigned int i = 0; i < Size; ++i) {
    Result += kHex[Digest[i] >> 4];
    Result += kHex[Digest[i] & 15];
  }
  return Result;
}

std::string ReadFile(const std::string& Name) {
  std::ifstream File(Name, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

void WriteFile(const std::string& Name, const std::string& Data) {
  std::ofstream File(Name, std::ios::binary | std::ios::trunc);
  File << Data;
  ASSERT_TRUE(File.good()) << Name;
}

// Every field of every tag, one line each.
void DumpTree(const TTLVTags& Tags, int Depth, std::string& Out) {
  for (int i = 0; i < Tags.Count(); ++i) {
    const TTLVTag* Tag = Tags.Items(i);
    Out += std::to_string(Depth) + "|" + std::to_string(Tag->TagID()) + "|" +
           std::to_string(Tag->TagType()) + "|" + std::to_string(Tag->TagLen()) + "|" +
           (Tag->FixedLength() ? "F" : "-") + "|" + Tag->Description() + "|" +
           Tag->ShortDescription() + "|" + StrToHex2(Tag->Data()) + "|" +
           std::to_string(Tag->DataLen()) + "\n";
    DumpTree(Tag->Items(), Depth + 1, Out);
  }
}

// The text of data that may be malformed, with the error that stopped it.
std::string Handled(TTLVParser& Parser, const std::string& Data) {
  std::string Result;
  try {
    Parser.Parse(Data);
  } catch (const EDriverError& E) {
    Result += std::string("parse: ") + E.what() + "\n";
  }
  try {
    Result += Parser.ItemsToText(Parser.Items(), "");
  } catch (const EDriverError& E) {
    Result += std::string("text: ") + E.what() + "\n";
  }
  return Result;
}

// The renderings of the whole corpus, by name.
std::map<std::string, std::string> Renderings() {
  const std::string& Corpus = benchcorpus::Corpus();
  std::map<std::string, std::string> Result;
  TTLVParser Parser;
  Result["text"] = Parser.ParseTLV(Corpus);
  std::string Tree;
  DumpTree(Parser.Items(), 0, Tree);
  Result["tree"] = Tree;
  Result["bin"] = Parser.Items().GetBinData();
  Result["lines"] = Parser.Items().GetText2(true, "") + Parser.Items().GetText2(false, "\t");
  Parser.SetShortDescription(false);
  Result["text-full-names"] = Parser.ItemsToText(Parser.Items(), "> ");
  Parser.SetShowTagNumbers(false);
  Result["text-no-numbers"] = Parser.ItemsToText(Parser.Items(), "");
  Parser.SetShortDescription(true);
  Result["text-short-no-numbers"] = Parser.ItemsToText(Parser.Items(), "");

  // Cut and changed copies of the first documents.
  Parser.SetShowTagNumbers(true);
  std::string Faults;
  const std::vector<std::string>& Documents = benchcorpus::Documents();
  for (size_t Index = 0; Index < 60; ++Index) {
    const std::string& Document = Documents[Index];
    for (size_t Length = 0; Length < Document.size(); Length += 7) {
      Faults += Handled(Parser, Document.substr(0, Length));
    }
    for (size_t Position = 0; Position < Document.size(); Position += 5) {
      for (int Value : {0x00, 0x01, 0x08, 0x3C, 0xFF}) {
        std::string Changed = Document;
        Changed[Position] = static_cast<char>(Value);
        Faults += Handled(Parser, Changed);
      }
    }
  }
  Result["faults"] = Faults;
  return Result;
}

std::string FirstDocuments() {
  std::string Data;
  for (int i = 0; i < kTextDocuments; ++i) Data += benchcorpus::Documents()[i];
  return Data;
}

TEST(TLVRenderGoldenTest, CorpusRendersAsItsGoldenFiles) {
  TTLVParser Parser;
  const std::string Text = Parser.ParseTLV(FirstDocuments());
  ASSERT_EQ(Parser.Items().Count(), kTextDocuments);
  const std::map<std::string, std::string> All = Renderings();
  std::string Digests;
  for (const auto& [Name, Rendering] : All) Digests += Name + " " + Sha256(Rendering) + "\n";

  if (Writing()) {
    WriteFile(kTextFile, Text);
    WriteFile(kDigestFile, Digests);
    GTEST_SKIP() << "golden files written";
  }
  // Compared in pieces, so that a difference shows where it starts.
  const std::string Golden = ReadFile(kTextFile);
  ASSERT_FALSE(Golden.empty()) << kTextFile;
  size_t Start = 0;
  while (Start < std::max(Text.size(), Golden.size())) {
    const size_t End = Text.find("\r\n3,", Start + 1);
    const size_t Size = End == std::string::npos ? std::string::npos : End - Start;
    ASSERT_EQ(Text.substr(Start, Size), Golden.substr(Start, Size)) << "at byte " << Start;
    if (End == std::string::npos) break;
    Start = End;
  }
  EXPECT_EQ(Digests, ReadFile(kDigestFile));
}

}  // namespace

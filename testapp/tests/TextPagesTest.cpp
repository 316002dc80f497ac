// What the text printing pages build without a window: the lines of text
// files in their encodings and line breaks, files written so that they load
// unchanged, and the sample tables of the page "Кодировки".

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <string>

#include "foundation/TextEncoding.h"
#include "testapp/fmuTestEncoding.h"
#include "testapp/untTestUtils.h"
#include "testapp/untTextPages.h"

namespace textpagestest {
namespace {

using untTextPages::DecodeLines;
using untTextPages::EncodeLines;

QStringList L(std::initializer_list<const char*> Lines) {
  QStringList out;
  for (const char* l : Lines) out << QString::fromUtf8(l);
  return out;
}

TEST(TextFiles, EncodingsAndLineBreaksRead) {
  const std::string cp1251 = UnicodeToAnsi("Привет, мир\r\nвторая строка\r\n", 1251);
  const struct {
    const char* what;
    std::string bytes;
    QStringList lines;
  } cases[] = {
      {"UTF-8, LF", "Строка 1\nСтрока 2\n", L({"Строка 1", "Строка 2"})},
      {"UTF-8, CR LF, no break at the end", "Строка 1\r\nСтрока 2", L({"Строка 1", "Строка 2"})},
      {"byte-order mark", std::string(kUtf8Bom) + "Ёж\n", L({"Ёж"})},
      {"CP1251, CR LF", cp1251, L({"Привет, мир", "вторая строка"})},
      // One byte that is no UTF-8 makes the whole file CP1251.
      {"CP1251 with a UTF-8 look-alike", "\xD0\x90\xC0\n", L({"РђА"})},
      {"empty lines kept", "a\n\n\nb\n", L({"a", "", "", "b"})},
      {"a lone break", "\n", L({""})},
      {"empty file", "", QStringList()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeLines(c.bytes), c.lines);
  }
}

TEST(TextFiles, WrittenFilesLoadUnchanged) {
  const QStringList samples[] = {
      L({"Однажды, в студеную зимнюю пору", "", "Ёлка ёж", "tab\there"}),
      fmuTestEncoding::ArmenianLines(),
      fmuTestEncoding::EcrCodePageLines(),
      // The code-page table: control characters, the zero byte and the
      // no-break space (A0h) kept; only the line breaks in it start lines.
      QString::fromStdString(untTestUtils::CodePageLine(0) + untTestUtils::CodePageLine(10))
          .split(QRegularExpression("\r\n|\n|\r")),
      QStringList(),
  };
  for (const QStringList& lines : samples) {
    SCOPED_TRACE(lines.join('|').toStdString());
    const std::string bytes = EncodeLines(lines);
    EXPECT_EQ(DecodeLines(bytes), lines);
    EXPECT_EQ(EncodeLines(DecodeLines(bytes)), bytes);
  }
  EXPECT_EQ(EncodeLines(L({"Ёж", ""})), "Ёж\n\n");
}

TEST(TextFiles, SampleTables) {
  const QStringList codePage = fmuTestEncoding::CodePageLines();
  ASSERT_EQ(codePage.size(), 16);
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(codePage[k].startsWith(QString::asprintf("0x%02X ", k * 16)));
    EXPECT_EQ(codePage[k].size(), 5 + 16);
  }
  // Through the code page's converter, code 0 and the no-break space kept.
  EXPECT_EQ(codePage[0][5], QChar(0));
  EXPECT_EQ(codePage[10], QString("0xA0 ") + QChar(0xA0) + QString::fromUtf8("ЎўЈ¤Ґ¦§Ё©Є«¬") +
                              QChar(0xAD) + QString::fromUtf8("®Ї"));
  EXPECT_EQ(codePage[12].mid(5), QString::fromUtf8("АБВГДЕЖЗИЙКЛМНОП"));

  const QStringList armenian = fmuTestEncoding::ArmenianLines();
  ASSERT_EQ(armenian.size(), 12);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    const int first = 0x0530 + 8 * k;
    QString expected = QString::asprintf("0x%04X: ", first);
    for (int i = 0; i < 8; ++i) expected += QChar(first + i);
    EXPECT_EQ(armenian[k], expected);
  }
  EXPECT_TRUE(armenian.last().startsWith("0x0588: "));

  const QStringList ecr = fmuTestEncoding::EcrCodePageLines();
  ASSERT_EQ(ecr.size(), 32);
  EXPECT_EQ(ecr[0], "0x00 &#0;&#1;&#2;&#3;&#4;&#5;&#6;&#7;");
  EXPECT_EQ(ecr[1], "0x08 &#8;&#9;&#10;&#11;&#12;&#13;&#14;&#15;");
  EXPECT_EQ(ecr[31], "0xF8 &#248;&#249;&#250;&#251;&#252;&#253;&#254;&#255;");
}

}  // namespace
}  // namespace textpagestest

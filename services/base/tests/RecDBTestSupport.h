#pragma once
// Receipt database files made and read by the sqlite3 program, apart from
// the code under test.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/testing/TestSupport.h"

namespace recdbtest {

// The file format's statements, as the sqlite3 program runs them.
inline constexpr char kSchema[] =
    "CREATE TABLE receipts (id INTEGER PRIMARY KEY,fdnumber INTEGER, rectext TEXT, fiscalsign "
    "INTEGER, recdatetime INTEGER, rectype INTEGER,session INTEGER,recinsession "
    "INTEGER,recnumber INTEGER,operator TEXT,summ UNSIGNED BIG INT,taxtype INTEGER,tax1 UNSIGNED "
    "BIG INT,tax2 UNSIGNED BIG INT,tax3 UNSIGNED BIG INT,tax4 UNSIGNED BIG INT,tax5 UNSIGNED BIG "
    "INT,tax6 UNSIGNED BIG INT,data TEXT);\n"
    "CREATE TABLE format (version INTEGER);\n";

// The first statement only: a file a writer killed half-way through the
// creation left.
inline std::string ReceiptsTableOnly() {
  const std::string schema = kSchema;
  return schema.substr(0, schema.find('\n') + 1);
}

// Runs a script through the sqlite3 program; its output.
inline std::string Sqlite(const std::string& File, const std::string& Script) {
  const std::string script = velkor::testing::MakeTempDir("sql") + "/script.sql";
  std::ofstream(script) << Script;
  const std::string cmd = "sqlite3 '" + File + "' < '" + script + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

// A journal's file: rows of shift 7 (two without a fiscal number) and of
// shift 8, the receipt types 1 to 4 and 101 to 104 beside them in shift 9.
inline const std::string kFixture =
    std::string(kSchema) +
    "INSERT INTO format (version) VALUES (1);\n"
    "INSERT INTO receipts (fdnumber, rectext, fiscalsign, recdatetime, rectype, session, "
    "summ) VALUES\n"
    " (0, 'НЕФИСКАЛЬНЫЙ' || char(13,10), 0, 0, 0, 7, 0),\n"
    " (11, 'ОТКРЫТИЕ СМЕНЫ' || char(13,10), 3141592653, 3600, 5, 7, 0),\n"
    " (12, 'ЧЕК' || char(13,10) || 'ИТОГ =12.34' || char(13,10), 4275878552, 86400, 1, 7, "
    "1234),\n"
    " (13, 'ВТОРАЯ СМЕНА', 1, 90000, 2, 8, 3000000000),\n"
    " (0, 'ЕЩЁ НЕФИСКАЛЬНЫЙ', 0, 7200, 0, 7, 0),\n"
    " (22, 'ВОЗВРАТ ПРИХОДА', 2, 0, 2, 9, 100),\n"
    " (23, 'РАСХОД', 3, 0, 3, 9, 100),\n"
    " (24, 'ВОЗВРАТ РАСХОДА', 4, 0, 4, 9, 100),\n"
    " (101, 'ПРИХОД', 5, 0, 101, 9, 100),\n"
    " (102, 'ВОЗВРАТ ПРИХОДА', 6, 0, 102, 9, 100),\n"
    " (103, 'РАСХОД', 7, 0, 103, 9, 100),\n"
    " (104, 'ВОЗВРАТ РАСХОДА', 8, 0, 104, 9, 100);\n";

}  // namespace recdbtest

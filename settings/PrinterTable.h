#pragma once
// The in-memory image of the device's tables: the table list with its
// definitions, the cells read from the device or a file, which tables take
// part in the next read, write or save, and the header lines that table files
// carry as comments. It talks to no device and checks no value: a cell holds
// its value as text, as the device or the file gave it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The definition of one table.
struct TPrinterTableRec {
  std::string Name;
  int32_t Number = 0;  // the device's table number, from 1
  int32_t RowCount = 0;
  int32_t FieldCount = 0;
};

// The definition of one cell. Bounds read from the device are its unsigned
// 32-bit bounds; loaded from a CSV file they are the file's numbers; 0 when
// none are known.
struct TFieldRec {
  int32_t Table = 0;
  int32_t Row = 0;     // from 1
  int32_t Number = 0;  // field number, from 1
  std::string Name;
  int32_t Size = 0;       // bytes
  int32_t FieldType = 0;  // 0 integer, 1 string
  int64_t MinValue = 0;
  int64_t MaxValue = 0;
};

// "число" for 0, "строка" for 1, empty otherwise.
std::string GetFieldType(int32_t FieldType);

class TFields;

// One cell.
class TField {
 public:
  TField(TFields* Owner, const TFieldRec& Data) : FOwner(Owner), FData(Data) {}

  const TFieldRec& Data() const { return FData; }
  int32_t Table() const { return FData.Table; }
  int32_t Row() const { return FData.Row; }
  int32_t Number() const { return FData.Number; }
  const std::string& Name() const { return FData.Name; }
  int32_t Size() const { return FData.Size; }
  int32_t FieldType() const { return FData.FieldType; }
  int64_t MinValue() const { return FData.MinValue; }
  int64_t MaxValue() const { return FData.MaxValue; }
  TFields* Owner() const { return FOwner; }

  bool IsString() const { return FData.FieldType == 1; }
  // The three status-bar texts of the editors.
  std::string FieldTypeText() const;
  std::string Range() const;
  std::string MaxLen() const;

  // The value as text: an integer in decimal, a string unchanged.
  std::string Value;

 private:
  TFields* FOwner;
  TFieldRec FData;
};

// The cells of one table, in insertion order.
class TFields {
 public:
  // A new empty cell appended to the list.
  TField& Add(const TFieldRec& Data);
  int Count() const { return static_cast<int>(FItems.size()); }
  TField& Items(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  void Clear() { FItems.clear(); }
  // Frees the cell; it leaves the list.
  void Remove(const TField* Field);
  // The first cell of field Col and row Row; nullptr when there is none.
  TField* Find(int32_t Col, int32_t Row) const;

 private:
  std::vector<std::unique_ptr<TField>> FItems;
};

class TPrinterTables;

// One table. A table read whole from the device holds RowCount x FieldCount
// cells field-major: the cell of row r, field f at (f - 1) * RowCount + r - 1.
class TPrinterTable {
 public:
  TPrinterTable(TPrinterTables* Owner, const TPrinterTableRec& Data) : FOwner(Owner), FData(Data) {}

  const TPrinterTableRec& Data() const { return FData; }
  const std::string& Name() const { return FData.Name; }
  int32_t Number() const { return FData.Number; }
  int32_t RowCount() const { return FData.RowCount; }
  int32_t FieldCount() const { return FData.FieldCount; }
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  TPrinterTables* Owner() const { return FOwner; }

  // Takes part in the next read, write or save.
  bool Selected = true;

 private:
  TPrinterTables* FOwner;
  TPrinterTableRec FData;
  TFields FFields;
};

class TPrinterTables {
 public:
  // A new table (selected, without cells) appended to the list.
  TPrinterTable& Add(const TPrinterTableRec& Data);
  int Count() const { return static_cast<int>(FItems.size()); }
  TPrinterTable& Items(int Index) const { return *FItems.at(static_cast<size_t>(Index)); }
  // Frees every table with its cells; the header stays.
  void Clear() { FItems.clear(); }
  // Frees the table with its cells; it leaves the list.
  void Remove(const TPrinterTable* Table);
  // The first table of that number; nullptr when there is none.
  TPrinterTable* ItemByNumber(int32_t Number) const;

  // The header lines, without any comment prefix.
  std::vector<std::string> Header;

 private:
  std::vector<std::unique_ptr<TPrinterTable>> FItems;
};

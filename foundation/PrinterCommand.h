#pragma once
// Device command names and answer time-outs: the built-in tables, and the
// editable per-command list that the file "Timeouts.cfg" keeps.
//
// A command code is 16 bits: a one-byte command is its byte (01h..FEh); a
// fiscal-storage command, sent as FFh and a sub-code, is FFh * 256 + sub-code.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The command's name in the user's language; empty for an unknown code.
std::string GetCommandName(uint16_t Code);
// The built-in answer time-out in milliseconds (30000 for most commands).
int GetCommandTimeout(uint16_t Code);
// The code of command bytes: the first byte, or FFh * 256 + the second
// after FFh; 0 for no bytes.
uint16_t CommandCodeOf(std::string_view Command);
// The command only reads the device's state, tables, registers or the FN's
// documents: it changes neither the register nor a document, so a client
// that does not hold a shared port's lock may send it while another does.
bool CommandOnlyReads(uint16_t Code);

class TPrinterCommands;

// One command of the time-out list.
class TPrinterCommand {
 public:
  int Code = 0;
  std::string Name;
  int Timeout = 0;     // milliseconds, in force when the list is used
  int DefTimeout = 0;  // the built-in time-out the entry was made with

  // Code, its name and its built-in time-out (also as Timeout).
  void SetDefaults(int ACode);
  // The list that owns the entry; none while detached.
  TPrinterCommands* Owner() const { return FOwner; }

 private:
  friend class TPrinterCommands;
  TPrinterCommands* FOwner = nullptr;
};

// An owning list of commands in creation order, which is also the order of
// the sections of its file.
class TPrinterCommands {
 public:
  TPrinterCommands() = default;
  TPrinterCommands(const TPrinterCommands&) = delete;
  TPrinterCommands& operator=(const TPrinterCommands&) = delete;
  ~TPrinterCommands();

  // 1: the engine takes each listed command's Timeout; other values: the
  // built-in time-outs. 0 when the file has no value.
  int TimeoutsUsing = 0;

  // A new empty entry owned by the list.
  TPrinterCommand* Add();
  // Appends a detached entry; the list owns it from now on.
  TPrinterCommand* Adopt(std::unique_ptr<TPrinterCommand> Item);
  // Detaches an entry of this list; nullptr when it is not one of them.
  std::unique_ptr<TPrinterCommand> Extract(TPrinterCommand* Item);
  // Removes an entry of this list and frees it.
  void Delete(TPrinterCommand* Item);
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  // Index from 0; std::out_of_range outside 0..Count-1.
  TPrinterCommand* Items(int Index) const;
  // The first entry with the code, or nullptr.
  TPrinterCommand* ItemByCode(int Code) const;

  void SetTimeout(int Value);
  void SetDefTimeout();

  // Does nothing when the file does not exist. A missing or non-integer
  // value gives the entry its built-in time-out, and TimeoutsUsing 0.
  void LoadFromFile(const std::string& FileName);
  // Replaces the file with the current list; file-system errors raise.
  void SaveToFile(const std::string& FileName) const;

 private:
  std::vector<std::unique_ptr<TPrinterCommand>> FItems;
};

// The list of every command whose time-out can be set, with built-in values.
std::unique_ptr<TPrinterCommands> CreateCommands();

// "Timeouts.cfg" is kept beside the library and saved in the settings folder
// (GetSettingsBrenvikPath); a file in a data folder, taken as
// GetSettingsReadFileName says, wins over the one beside the library.
std::string GetTimeoutsFileName();      // the file to save
std::string GetTimeoutsLoadFileName();  // the file to load (may be empty or not exist)

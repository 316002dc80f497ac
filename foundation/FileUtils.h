#pragma once
// Whole-file reading and writing, and the library's own file name.

#include <stdexcept>
#include <string>

// A file that cannot be opened or created.
class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Full file name of the module that holds this code (the library, or the
// program it is linked into).
std::string GetModuleFileName();
// Folder of that module, with a trailing separator.
std::string GetModulePath();

// Path in its long form: there are no short names here, so Path itself when
// it exists, and an empty text when the system cannot resolve it.
std::string GetLongFileName(const std::string& Path);

// Something (a file or a folder) exists at Path.
bool FileExists(const std::string& Path);

// The whole file as bytes; raises EFOpenError when it cannot be read.
std::string ReadFileData(const std::string& FileName);
// Creates or replaces the file with Data (through a temporary file, so a
// failed write leaves the old file); raises EFCreateError when it cannot.
void WriteFileData(const std::string& FileName, const std::string& Data);
// Appends Data to an existing file; writes nothing when it does not exist.
// Raises EFOpenError when an existing file cannot be written.
void WriteAppendFileData(const std::string& FileName, const std::string& Data);

#pragma once
// Whole-file reading and writing, and the library's own file name.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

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

// What a file of that mode is when it is no regular file ("Is a named pipe
// (FIFO)", "Is a directory", …), for the texts that refuse it.
const char* NotAFileText(unsigned Mode);
// The whole of a regular file (as TRegularFile opens it) as bytes; raises
// EFOpenError when it cannot be read, is no regular file or is larger than
// MaxSize ("File too large", judged before a byte is read).
std::string ReadFileData(const std::string& FileName, uint64_t MaxSize = UINT64_MAX);

// A regular file open for reading, read piece by piece. Anything else (a
// FIFO, a device, a folder) is refused at once, without waiting for a writer
// and without reading a byte.
class TRegularFile {
 public:
  // Raises EFOpenError when the file cannot be opened or is not regular.
  explicit TRegularFile(const std::string& FileName);
  ~TRegularFile();
  TRegularFile(const TRegularFile&) = delete;
  TRegularFile& operator=(const TRegularFile&) = delete;

  // The file's size when it was opened.
  uint64_t Size() const { return FSize; }
  // Appends up to Count further bytes to Data, fewer only at the file's end.
  // Raises EFOpenError when the reading fails.
  void Read(std::string& Data, size_t Count);

 private:
  std::string FFileName;
  int FHandle = -1;
  uint64_t FSize = 0;
};
// The whole of a regular file (as TRegularFile opens it) into Data when its
// size lies within MinSize..MaxSize; false, with Data empty, when it does not
// (judged before a byte is read, and again for a file that grew meanwhile).
// Raises EFOpenError as TRegularFile does.
bool ReadRegularFile(const std::string& FileName, uint64_t MinSize, uint64_t MaxSize,
                     std::string& Data);
// Writes all of Data to the descriptor, again after an interrupted or short
// write; false with errno set when it cannot.
bool WriteAllToFd(int fd, std::string_view Data);
// Creates or replaces the file with Data, keeping the mode of the file it
// replaces. The data goes to a temporary file of a random name beside it,
// created afresh (never through a link), and is renamed over FileName, so a
// failed write leaves the old file and nothing but FileName changes; the
// temporaries that a killed write of FileName left are removed first. Raises
// EFCreateError when it cannot, naming what stands in the file's place when
// that is no file.
void WriteFileData(const std::string& FileName, const std::string& Data);
// The same, the new file made with Mode (less the umask) whatever the old
// one had.
void WriteFileData(const std::string& FileName, const std::string& Data, unsigned Mode);
// A file and the companion that describes it. Both are written aside, then
// the file is renamed over the old one and the companion last: a reader
// finds both names at every instant, each file whole, and a companion that
// does not describe the file only while a save is under way (or after a kill
// there). A failure leaves the old pair under its own names; an empty name
// is refused before anything is written.
void WriteFilePair(const std::string& FileName, const std::string& Data,
                   const std::string& CompanionName, const std::string& CompanionData);
// Tests only: called before each rename of WriteFilePair with the name it
// puts in place; an errno it answers fails that rename. nullptr: none.
void SetPairRenameHook(int (*Hook)(const std::string& Target));
// Writes Text (UTF-8, lines parted by LF) as WriteFileData does: each line
// ended by CR LF, in the system's ANSI code page. An empty Text has no lines.
void WriteAnsiLines(const std::string& FileName, const std::string& Text);
// Makes the folder and every missing level above it with Mode (less the
// umask); levels that exist stay as they are. False, errno set, when one
// cannot be made.
bool ForceDirectories(const std::string& Folder, unsigned Mode);
// Appends Data to an existing file; writes nothing when it does not exist.
// Raises EFOpenError when an existing file cannot be written.
void WriteAppendFileData(const std::string& FileName, const std::string& Data);

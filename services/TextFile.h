#pragma once
// The receipt journal's text file: documents appended in the system ANSI
// code page, each in one write, to a file kept open between documents
// (others may read it meanwhile).

#include <mutex>
#include <string>

class TTextFile {
 public:
  // Modes of a new file and of a folder made for it.
  static constexpr unsigned kFileMode = 0640;
  static constexpr unsigned kFolderMode = 0750;

  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  const std::string& FileName() const { return FFileName; }
  // Another name closes the file.
  void SetFileName(const std::string& Value);
  bool Opened() const { return FHandle >= 0; }

  // Nothing when open; makes a missing folder (one level) and a missing
  // file. A link in the file's place is refused. Raises EOSError.
  void OpenFile();
  // Data (UTF-8) + CR LF at the end of the file, in one write; nothing of it
  // when the file cannot be opened or written (a part a full disk took is
  // cut off again), which raises EOSError.
  void Write(const std::string& Data);
  void CloseFile();

 private:
  void DoOpen();
  void DoClose();

  int FHandle = -1;
  std::string FFileName;
  std::mutex FLock;
};

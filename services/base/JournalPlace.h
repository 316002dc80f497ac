#pragma once
// Where the receipt journal keeps its files: the shared data folder's
// members may make files beside them, and none of theirs must take the
// documents of another user's till or hand it rows of theirs.

#include <string>

// Raises EOSError (EPERM) naming the fault when another user could change
// what the journal keeps in FileName: its folder, or one above it, belongs
// to a user other than the process's own or root, or others may write it
// without the sticky bit; or the file, or the rollback journal or log SQLite
// keeps beside it, is not a regular file of the process's user or root with
// that one name, or others may write it. Write by the owner's own group (of
// the owner's name, its primary, naming no other member) is the owner's. A
// missing file is no fault.
void CheckJournalFile(const std::string& FileName);

// The same for a file the journal has just opened (Fd), which must also be
// a regular file of the process's own user or root.
void CheckJournalFile(const std::string& FileName, int Fd);

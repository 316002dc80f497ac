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

// The file of FileName that this user's journal writes and reads: FileName,
// unless another user holds it (it, or for a database the rollback journal
// or log beside it, is another user's, root's included); then the name of
// the user's own beside it ("FS….kassa.db"), unless that too is another
// user's or cannot be made there; then the same name in OwnFolder (the
// user's own counterpart of the common folder). Nothing is made.
std::string UsersJournalFile(const std::string& FileName, const std::string& OwnFolder,
                             bool Database);

#pragma once
// The forms' file dialogs: Qt's own (non-native) dialog, filters given as
// the system writes them ("description|pattern|..."), the chosen filter
// told by its position from 1.

#include <QString>
#include <QStringList>

class QWidget;

namespace velkor::ui {

// "Файлы (*.csv)|*.csv|Все файлы (*.*)|*.*" to name filters: the
// description, followed by the pattern in brackets unless it already ends
// with them (several patterns: ";" between them).
QStringList NameFilters(const QString& Filter);

struct TFileDialogRequest {
  QWidget* Owner = nullptr;
  QString ObjectName;  // of the dialog, for tests
  bool Save = false;   // a save dialog asks before overwriting
  QString Filter;
  int FilterIndex = 1;
  QString Folder;           // where it opens
  QString FileName;         // proposed
  bool MustExist = true;    // an open dialog takes only a file that exists
  QString Caption = {};     // empty: Qt's own
  QString DefaultExt = {};  // ".spf": added to a name typed without one
};

// Runs the dialog modally; true when confirmed, with FileName (full path)
// and FilterIndex set to the choice.
bool RunFileDialog(TFileDialogRequest& Request);

struct TFolderDialogRequest {
  QWidget* Owner = nullptr;
  QString ObjectName;  // of the dialog, for tests
  QString Caption;     // empty: Qt's own
  QString Folder;      // where it opens; the chosen folder once confirmed
};

// Runs a folder chooser modally; true when confirmed, with Folder set to the
// chosen folder's full path.
bool RunFolderDialog(TFolderDialogRequest& Request);

}  // namespace velkor::ui

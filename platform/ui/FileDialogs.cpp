/*
 * Shows Qt's non-native file and folder choosers for a request struct that is both input and
 * output. Each runner builds a dialog on the stack, fills it from the request and runs it through
 * ShowModal. Only a confirmed dialog writes back, so a cancelled request keeps the values it came
 * with. NameFilters turns the filter string into the list that RunFileDialog's filter index
 * counts.
 */
#include "platform/ui/FileDialogs.h"

#include <QFileDialog>

#include "platform/ui/Forms.h"

namespace velkor::ui {

QStringList NameFilters(const QString& Filter) {
  const QStringList parts = Filter.split('|');
  QStringList filters;
  // Parts are taken in pairs, so a last description without a pattern is dropped: "A|*.a|B" gives
  // one filter.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    const QString patterns = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ');
    if (description.isEmpty() && patterns.isEmpty()) continue;
    // "Tables|*.csv;*.txt" becomes "Tables (*.csv *.txt)", while "Tables (*.csv)|*.csv" stays as
    // it is.
    filters << (description.endsWith("(" + patterns + ")")
                    ? description
                    : QString("%1 (%2)").arg(description, patterns));
  }
  return filters;
}

bool RunFileDialog(TFileDialogRequest& Request) {
  QFileDialog dialog(Request.Owner);
  dialog.setObjectName(Request.ObjectName);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Request.Save || !Request.MustExist ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
  if (!Request.Caption.isEmpty()) dialog.setWindowTitle(Request.Caption);
  const QStringList filters = NameFilters(Request.Filter);
  dialog.setNameFilters(filters);
  // An index outside 1 to the number of filters leaves the dialog's own choice.
  if (Request.FilterIndex >= 1 && Request.FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[Request.FilterIndex - 1]);
  if (!Request.Folder.isEmpty()) dialog.setDirectory(Request.Folder);
  // Qt drops a leading dot itself.
  if (!Request.DefaultExt.isEmpty()) dialog.setDefaultSuffix(Request.DefaultExt);
  if (!Request.FileName.isEmpty()) dialog.selectFile(Request.FileName);
  if (ShowModal(dialog) != mrOk || dialog.selectedFiles().isEmpty()) return false;
  Request.FileName = dialog.selectedFiles().first();
  // indexOf counts from 0 and gives -1 for a filter not in the list, so the index ends as 0 then.
  Request.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

bool RunFolderDialog(TFolderDialogRequest& Request) {
  QFileDialog dialog(Request.Owner);
  dialog.setObjectName(Request.ObjectName);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!Request.Caption.isEmpty()) dialog.setWindowTitle(Request.Caption);
  if (!Request.Folder.isEmpty()) dialog.setDirectory(Request.Folder);
  if (ShowModal(dialog) != mrOk || dialog.selectedFiles().isEmpty()) return false;
  Request.Folder = dialog.selectedFiles().first();
  return true;
}

}  // namespace velkor::ui

/*
 * Reads the version of the device's loader on a button press and shows it in a read-only field.
 * The version is a driver property, so the request has to come before the getter.
 */
#include "testapp/fmuLoader.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Forms.h"
#include "testapp/untDriver.h"

TfmLoader::TfmLoader(QWidget* Parent) : TPage(Parent) {
  setObjectName("fmLoader");
  setWindowTitle(ResText("Загрузчик"));
  btnReadLoaderVersion = FormButton(this, "btnReadLoaderVersion", "Прочитать версию загрузчика");
  btnReadLoaderVersion->setToolTip("ReadLoaderVersion");
  edtLoaderVersion = new QLineEdit(this);
  edtLoaderVersion->setObjectName("edtLoaderVersion");
  edtLoaderVersion->setToolTip("LoaderVersion");
  edtLoaderVersion->setReadOnly(true);
  edtLoaderVersion->setMaxLength(100);
  auto* row = new QHBoxLayout;
  row->addWidget(btnReadLoaderVersion);
  row->addWidget(edtLoaderVersion, 1);
  auto* page = new QVBoxLayout(this);
  page->addLayout(row);
  page->addStretch();
  velkor::ui::OnEvent(btnReadLoaderVersion, &QPushButton::clicked, this,
                      [this] { btnReadLoaderVersionClick(); });
}

void TfmLoader::btnReadLoaderVersionClick() {
  TButtonsOff off(*this);
  TDriver& d = Driver();
  // The result is checked before the field is touched, so the text is taken only from an answer
  // that has passed the check.
  Check(d.ReadLoaderVersion());
  edtLoaderVersion->setText(QString::fromStdString(d.Get_LoaderVersion()));
}

/*
 * Gives the shared link-check page its RNDIS name and caption.
 */
#include "wizard/fmuCheckRNDIS.h"

TfmCheckRNDIS::TfmCheckRNDIS(QWidget* Parent)
    : TfmCheckLAN(Parent, "fmCheckRNDIS", "Проверка связи по RNDIS") {}

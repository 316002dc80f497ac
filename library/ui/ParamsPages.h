#pragma once
// The pages of the additional-settings dialog, in their fixed order: the
// driver's own settings pages with those of the receipt journal and the
// firmware update, which live in folders of their own.

#include <vector>

#include "settings/ui/fmuParams.h"

std::vector<TPageClass> AdditionalParamsPages();

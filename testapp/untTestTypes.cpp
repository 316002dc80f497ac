/*
 * Picks one of two texts and passes it through GetRes.
 */
#include "testapp/untTestTypes.h"

#include "foundation/LangUtils.h"

namespace untTestTypes {

std::string BoolToYesNo(bool Flag) {
  return GetRes(Flag ? "[да]" : "[нет]");
}

}  // namespace untTestTypes

/*
 * Writes or removes the registry entries of a control class, adding to those of the base factory
 * the ones a container reads.
 */
#include "automation/ActiveXControlFactory.h"

#include <fmt/format.h>

namespace velkor::automation {

void TActiveXControlFactoryBase::UpdateRegistry(bool Register,
                                                velkor::com::TClassRegistrar& Registrar) {
  const std::string key = "CLSID\\" + GUIDToString(Info().Clsid);
  if (!Register) {
    // The verbs first, then the class's own keys.
    for (size_t i = 0; i < FControl.Verbs.size(); ++i)
      Registrar.DeleteKey(fmt::format("{}\\Verb\\{}", key, i));
    Registrar.DeleteKey(key + "\\Verb");
    TComClassFactory::UpdateRegistry(false, Registrar);
    return;
  }
  TComClassFactory::UpdateRegistry(true, Registrar);
  Registrar.WriteString(key + "\\MiscStatus", "", "0");
  // Written in decimal: own bits 0x400 with the fixed 0x20191 give 0x20591, stored as "132497".
  Registrar.WriteString(key + "\\MiscStatus\\1", "", std::to_string(MiscStatus()));
  Registrar.WriteString(key + "\\ToolboxBitmap32", "",
                        fmt::format("{},{}", Registrar.LibraryPath(), FControl.ToolboxBitmapId));
  Registrar.CreateKey(key + "\\Control");
  Registrar.CreateKey(key + "\\Verb");
  for (size_t i = 0; i < FControl.Verbs.size(); ++i) {
    const TControlVerb& v = FControl.Verbs[i];
    // The position in the list is the verb number, so reordering Verbs renumbers them.
    Registrar.WriteString(fmt::format("{}\\Verb\\{}", key, i), "",
                          fmt::format("{},{},{}", v.Name, v.MenuFlags, v.Attributes));
  }
}

}  // namespace velkor::automation

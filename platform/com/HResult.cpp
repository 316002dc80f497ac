/*
 * Turns an HRESULT into readable text with one switch over the named codes. OleCheck and the other
 * places that raise EOleSysError use it for the exception message. It accepts success codes and
 * unknown values too, and returns some text for every input. It keeps no state and asks the system
 * for nothing, so the wording does not change with the machine's language.
 */
#include "platform/com/HResult.h"

#include <fmt/format.h>

// Matches the whole 32-bit value, not its severity or facility parts. Two names for the same
// number cannot both have a case here, because duplicate labels do not compile.
std::string SysErrorMessage(HRESULT hr) {
  switch (hr) {
    case S_OK:
      return "The operation completed successfully.";
    // A success code with its own text: FAILED(S_FALSE) is false, so OleCheck does not raise for
    // it.
    case S_FALSE:
      return "The operation completed with a false result.";
    case E_UNEXPECTED:
      return "Catastrophic failure";
    case E_NOTIMPL:
      return "Not implemented";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_ABORT:
      return "Operation aborted";
    case E_FAIL:
      return "Unspecified error";
    case E_ACCESSDENIED:
      return "Access is denied.";
    case E_OUTOFMEMORY:
      return "Not enough memory resources are available to complete this operation.";
    case E_INVALIDARG:
      return "The parameter is incorrect.";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "ClassFactory cannot supply requested class";
    case REGDB_E_READREGDB:
      return "Could not read key from registry";
    case REGDB_E_WRITEREGDB:
      return "Could not write key to registry";
    case REGDB_E_CLASSNOTREG:
      return "Class not registered";
    case SELFREG_E_CLASS:
      return "Failed to register or unregister the class";
    case CO_E_CLASSSTRING:
      return "Invalid class string";
    case CO_E_DLLNOTFOUND:
      return "DLL for class not found";
    case CO_E_ERRORINDLL:
      return "Error in the DLL";
    case RPC_E_DISCONNECTED:
      return "The object invoked has disconnected from its clients.";
    case RPC_E_VERSION_MISMATCH:
      return "The version of the protocol is not supported.";
    case RPC_E_TIMEOUT:
      return "This operation returned because the timeout period expired.";
    case CO_E_SERVER_EXEC_FAILURE:
      return "Server execution failed";
    case TYPE_E_ELEMENTNOTFOUND:
      return "Element not found.";
    case DISP_E_UNKNOWNINTERFACE:
      return "Unknown interface.";
    case DISP_E_MEMBERNOTFOUND:
      return "Member not found.";
    case DISP_E_PARAMNOTFOUND:
      return "Parameter not found.";
    case DISP_E_TYPEMISMATCH:
      return "Type mismatch.";
    case DISP_E_UNKNOWNNAME:
      return "Unknown name.";
    case DISP_E_NONAMEDARGS:
      return "No named arguments.";
    case DISP_E_BADVARTYPE:
      return "Bad variable type.";
    case DISP_E_EXCEPTION:
      return "Exception occurred.";
    case DISP_E_OVERFLOW:
      return "Out of present range.";
    case DISP_E_BADINDEX:
      return "Invalid index.";
    case DISP_E_UNKNOWNLCID:
      return "Unknown language.";
    case DISP_E_ARRAYISLOCKED:
      return "Memory is locked.";
    case DISP_E_BADPARAMCOUNT:
      return "Invalid number of parameters.";
    case DISP_E_PARAMNOTOPTIONAL:
      return "Parameter not optional.";
    case DISP_E_BADCALLEE:
      return "Invalid callee.";
    case DISP_E_NOTACOLLECTION:
      return "Does not support a collection.";
    case DISP_E_DIVBYZERO:
      return "Division by zero.";
    default:
      // A code without a case still shows its number: RPC_E_WRONG_THREAD gives "Error 0x8001010E".
      // Without the unsigned cast the negative value would print as -7FFEFEF2 after the 0x.
      return fmt::format("Error 0x{:08X}", static_cast<uint32_t>(hr));
  }
}

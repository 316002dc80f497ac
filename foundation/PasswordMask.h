#pragma once
// Which bytes of a device command or answer are passwords, so that byte dumps
// in the log never show them. A mask has one flag per byte; true = secret.

#include <string>
#include <string_view>
#include <vector>

using TByteMask = std::vector<bool>;

// Password bytes of a command (code first, then its parameters): the operator
// password after a one-byte code or after the two bytes of an FFh code, both
// passwords of the commands that carry two, and the values written to the
// operator-password table.
TByteMask CommandPasswordMask(std::string_view Command);

// Password bytes of an answer (code echo, error byte, payload) to Command.
TByteMask AnswerPasswordMask(std::string_view Command, std::string_view Answer);

// True when any flag of the mask is set.
bool MaskHasSecret(const TByteMask& Mask);

// Upper-case hex pairs separated by blanks; secret bytes are written "**".
std::string MaskedHex(std::string_view Data, const TByteMask& Mask);

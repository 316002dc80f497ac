// The emulator's marking-code work from the host's side: the answers set per
// code, the buffer of checked codes, the states and the scanner's service
// commands.

#include "emulator/EmulatorFNMarking.h"

#include <gtest/gtest.h>

#include <string>

#include "emulator/EmulatorDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/tests/FNTestSupport.h"

namespace velkor::emu {
namespace {

// Builds FF61h: status, mode 80h, the lengths of code and TLV, then both. The lengths come from
// the strings themselves, so the cases where they disagree with the data are built by hand through
// Fn.
std::string Check(int status, const std::string& code, const std::string& tlv = {}) {
  return Fn(0x61, B({status, 0x80, static_cast<int>(code.size()), static_cast<int>(tlv.size())}) +
                      code + tlv);
}

TEST(FNMarking, AnswersAsSetForEachCode) {
  EmulatorDevice dev;
  // Each assignment into the map copies k as it is then, so later changes to k reach only the
  // entries stored after them. AAA keeps the default n, SHORT gets n = 6, and TYPE is also marked
  // unchecked, which makes its answer end after the type bytes.
  dev.WithState([](DeviceState& s) {
    FNMarkingCheck k;
    k.type = 0x4508;
    k.typeEx = 4;
    k.localResult = 5;
    k.localError = 6;
    k.type2 = 7;
    k.serverError = 0;
    k.status = 9;
    k.tlv = "TL";
    s.fn.marking.checks["AAA"] = k;
    k.n = 6;  // two bytes more than there are
    s.fn.marking.checks["SHORT"] = k;
    k.checked = false;
    s.fn.marking.checks["TYPE"] = k;
  });
  struct Case {
    std::string Command;
    std::string Answer;
  };
  // The cases share one device and run in order, and the checks after the loop depend on that. The
  // byte before the server error counts what follows it: 4 for AAA is server error, status and the
  // two bytes of "TL", 2 for OTHER is the same without a TLV, and SHORT tells 6 with only 4 there.
  const Case cases[] = {
      {Fn(0x67, B({3}) + "AAA"), B({0xFF, 0x67, 0, 0x45, 0x08, 4, 5, 6, 7, 4, 0, 9}) + "TL"},
      {Fn(0x67, B({3}) + "AAA" + B({0xFF})),
       B({0xFF, 0x67, 0, 0x45, 0x08, 4, 5, 6, 7, 4, 0, 9}) + "TL"},
      {Fn(0x67, B({4}) + "TYPE"), B({0xFF, 0x67, 0, 0x45, 0x08, 4})},
      {Fn(0x67, B({5}) + "SHORT"), B({0xFF, 0x67, 0, 0x45, 0x08, 4, 5, 6, 7, 6, 0, 9}) + "TL"},
      {Check(1, "AAA"), B({0xFF, 0x61, 0, 5, 6, 7, 4, 0, 9}) + "TL"},
      // The default: checked locally and by the server, no TLV.
      {Check(2, "OTHER"), B({0xFF, 0x61, 0, 0x0F, 0, 0, 2, 0, 0x0F})},
      // Lengths that disagree with the command, an unknown status.
      {Fn(0x67, B({4}) + "AAA"), B({0xFF, 0x67, kErrFNBadFormat})},
      {Fn(0x61, B({1, 0, 3, 2}) + "AAA"), B({0xFF, 0x61, kErrFNBadFormat})},
      {Check(7, "AAA"), B({0xFF, 0x61, kErrFNBadValue})},
      {B({0xFF, 0x61, 99, 0, 0, 0}) + B({1, 0, 3, 0}) + "AAA", B({0xFF, 0x61, kErrBadPassword})},
  };
  for (const auto& c : cases) EXPECT_EQ(dev.Execute(c.Command), c.Answer);
  const FNMarkingState m = dev.State().fn.marking;
  // The FF67h refused after SHORT does not replace the last code sent.
  EXPECT_EQ(m.lastSent, "SHORT");
  EXPECT_FALSE(m.lastSentOSU);
  // Only the two accepted FF61h commands, AAA and OTHER, are buffered. FF67h and the refused
  // checks add nothing.
  ASSERT_EQ(m.buffer.size(), 2u);
  EXPECT_EQ(m.buffer[0].code, "AAA");
  EXPECT_EQ(m.buffer[0].mode, 0x80);
}

TEST(FNMarking, BufferIsAcceptedDeclinedOrCleared) {
  EmulatorDevice dev;
  // Naming B here creates its entry, so only its status differs from the defaults.
  dev.WithState([](DeviceState& s) { s.fn.marking.checks["B"].status = 0x33; });
  EXPECT_EQ(dev.Execute(Fn(0x69, B({1}))), B({0xFF, 0x69, kErrFNState}));
  dev.Execute(Check(1, "A", B({1, 2})));
  dev.Execute(Check(1, "B"));
  dev.Execute(Check(3, "C"));
  EXPECT_EQ(dev.Execute(Fn(0x70)), B({0xFF, 0x70, 0, 0, 0, 0, 3, 0, 0, 0, 0}));
  // FF69h works on the newest code still buffered: 0 declines C, which answers the default status
  // 0Fh, then 1 accepts B with its own 33h.
  EXPECT_EQ(dev.Execute(Fn(0x69, B({0}))), B({0xFF, 0x69, 0, 0x0F}));
  EXPECT_EQ(dev.Execute(Fn(0x69, B({1}))), B({0xFF, 0x69, 0, 0x33}));
  EXPECT_EQ(dev.Execute(Fn(0x69, B({3}))), B({0xFF, 0x69, kErrFNBadValue}));
  // 2 clears what is left. A then appears in neither the accepted nor the declined list.
  EXPECT_EQ(dev.Execute(Fn(0x69, B({2}))), B({0xFF, 0x69, 0}));
  const FNMarkingState m = dev.State().fn.marking;
  EXPECT_TRUE(m.buffer.empty());
  ASSERT_EQ(m.declined.size(), 1u);
  EXPECT_EQ(m.declined[0].code, "C");
  ASSERT_EQ(m.accepted.size(), 1u);
  EXPECT_EQ(m.accepted[0].code, "B");
  EXPECT_EQ(dev.Execute(Fn(0x68)), B({0xFF, 0x68, 0, 0, 0, 0, 0, 0, 0, 0, 26, 12, 15, 12, 0, 80}));
}

TEST(FNMarking, CodeFromTheDataBufferAndTheScannerCommands) {
  EmulatorDevice dev;
  // The code loaded with DDh, block type 1.
  EXPECT_EQ(dev.Execute(B({0xDD}) + kPw + B({1, 0}) + "BOUNDCODE").substr(0, 2), B({0xDD, 0}));
  // A length with no code after it takes the bytes from the data buffer: the first five of the
  // nine loaded give "BOUND".
  EXPECT_EQ(dev.Execute(Fn(0x67, B({5}))).substr(0, 3), B({0xFF, 0x67, 0}));
  EXPECT_EQ(dev.State().fn.marking.lastSent, "BOUND");
  // Ten bytes are more than the nine loaded. The refusal leaves the last code in place, as the
  // status below still shows it.
  EXPECT_EQ(dev.Execute(Fn(0x67, B({10}))), B({0xFF, 0x67, kErrFNNoData}));

  // The last status: the FN's answer to that code, then the code.
  const std::string status = dev.Execute(B({0xFE, 0x0B, 0, 0, 0, 0}));
  // The size stays 49 for a five-character code: six answer bytes, the five of the code and 38
  // more that are not compared.
  ASSERT_EQ(status.size(), 2u + 49u);
  EXPECT_EQ(status.substr(0, 2), B({0xFE, 0}));
  EXPECT_EQ(status.substr(2, 11), B({0x0F, 0, 0, 2, 0, 0x0F}) + "BOUND");
  EXPECT_EQ(dev.Execute(B({0xFE, 0x0B})), B({0xFE, kErrBadLength}));

  // Only the last of the 16 bytes is set, so a key that is cut or reversed would not compare
  // equal.
  const std::string key = Z(15) + B({0x7F});
  EXPECT_EQ(dev.Execute(B({0xFE, 0x0C}) + key), B({0xFE, 0, 16}));
  EXPECT_EQ(dev.State().fn.marking.scannerKey, key);
  EXPECT_EQ(dev.Execute(B({0xFE, 0x0C})), B({0xFE, kErrBadLength}));
  // The other service commands still answer.
  EXPECT_EQ(dev.Execute(B({0xFE, 0x09, 0, 0, 0, 0})).size(), 2u + 32u);
}

}  // namespace
}  // namespace velkor::emu

// Members kept for earlier device generations: the EKLZ and the slip
// documents answer "not supported" and never reach the device, connected or
// not.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/FiscalPrinter.h"
#include "engine/tests/EngineTestSupport.h"

namespace {

// A suite name of its own over the shared parameterised fixture; the emulator emu, the engine P
// and Connect() used below are inherited from it.
class KeptMembers : public enginetest::TProtocolTest {};

// Only the value 2 is instantiated, so the test runs once, and the name generator gives it the
// suffix "Protocol2".
INSTANTIATE_TEST_SUITE_P(Protocol2, KeptMembers, ::testing::Values(2),
                         [](const auto& Info) { return "Protocol" + std::to_string(Info.param); });

TEST_P(KeptMembers, AnswerNotSupportedWithoutAnExchange) {
  using TMember = int32_t (TFiscalPrinter::*)();
// Builds the label and the member pointer from one token, so the name shown in a failure is the
// member that was called.
#define VELKOR_KEPT(NAME) \
  { #NAME, &TFiscalPrinter::NAME }
  // The common pointer type holds only members without arguments that return int32_t; one with
  // another signature would not compile here.
  const std::vector<std::pair<const char*, TMember>> members = {
      VELKOR_KEPT(EKLZActivizationResult),
      VELKOR_KEPT(EKLZActivization),
      VELKOR_KEPT(CloseEKLZArchive),
      VELKOR_KEPT(GetEKLZSerialNumber),
      VELKOR_KEPT(EKLZInterrupt),
      VELKOR_KEPT(GetEKLZCode1Report),
      VELKOR_KEPT(GetEKLZCode2Report),
      VELKOR_KEPT(TestEKLZArchiveIntegrity),
      VELKOR_KEPT(GetEKLZVersion),
      VELKOR_KEPT(InitEKLZArchive),
      VELKOR_KEPT(GetEKLZData),
      VELKOR_KEPT(GetEKLZJournal),
      VELKOR_KEPT(GetEKLZDocument),
      VELKOR_KEPT(GetEKLZDepartmentReportInDatesRange),
      VELKOR_KEPT(GetEKLZDepartmentReportInSessionsRange),
      VELKOR_KEPT(GetEKLZSessionReportInDatesRange),
      VELKOR_KEPT(GetEKLZSessionReportInSessionsRange),
      VELKOR_KEPT(GetEKLZSessionTotal),
      VELKOR_KEPT(GetEKLZActivizationResult),
      VELKOR_KEPT(OpenFiscalSlipDocument),
      VELKOR_KEPT(OpenStandardFiscalSlipDocument),
      VELKOR_KEPT(RegistrationOnSlipDocument),
      VELKOR_KEPT(StandardRegistrationOnSlipDocument),
      VELKOR_KEPT(ChargeOnSlipDocument),
      VELKOR_KEPT(StandardChargeOnSlipDocument),
      VELKOR_KEPT(CloseCheckOnSlipDocument),
      VELKOR_KEPT(StandardCloseCheckOnSlipDocument),
      VELKOR_KEPT(ConfigureSlipDocument),
      VELKOR_KEPT(ConfigureStandardSlipDocument),
      VELKOR_KEPT(FillSlipDocumentWithUnfiscalInfo),
      VELKOR_KEPT(ClearSlipDocumentBufferString),
      VELKOR_KEPT(ClearSlipDocumentBuffer),
      VELKOR_KEPT(PrintSlipDocument),
      VELKOR_KEPT(DiscountOnSlipDocument),
      VELKOR_KEPT(StandardDiscountOnSlipDocument),
      VELKOR_KEPT(EjectSlipDocument),
  };
#undef VELKOR_KEPT
  // The unconnected pass has to come first: nothing disconnects P, so after Connect() the other
  // state could no longer be tried.
  for (const bool connected : {false, true}) {
    if (connected) Connect();
    for (const auto& [name, member] : members) {
      SCOPED_TRACE(std::string(name) + (connected ? " connected" : ""));
      // Drops what Connect() or an earlier member left in the list, so the emptiness check below
      // speaks for this member alone.
      emu.Device().ClearReceived();
      // The returned code and the ResultCode property are checked separately, since a caller may
      // read either one.
      EXPECT_EQ((P.*member)(), -12);
      EXPECT_EQ(P.ResultCode, -12);
      EXPECT_EQ(P.ResultCodeDescription, "Не поддерживается в данной версии драйвера");
      EXPECT_TRUE(emu.Device().Received().empty());
    }
  }
}

}  // namespace

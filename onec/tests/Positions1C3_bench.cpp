// Reading a 1,000-position receipt package (every group filled) against
// pugixml's bare load of the same text.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <pugixml.hpp>

#include <string>

#include "onec/Positions1C3.h"

namespace {

// Builds one XML text in memory and times two ways of consuming it: a bare pugixml parse into a
// DOM, and a complete ReadFromXML into a new TPositions1C3. Package assembles the text and Text
// keeps the single copy that both timed loops share. Each loop reports its throughput over the
// same byte count, so the two rates can be divided to get the cost of the reader above plain
// parsing. main sets the allocator first, then hands control to Google Benchmark, which runs the
// registered functions.
std::string Package() {
  std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<CheckPackage>
  <Parameters CashierName="Кассир" CashierINN="500100732259" OperationType="1" TaxationSystem="0" CustomerInfo="Иванов" CustomerINN="771234567890" CustomerEmail="a@b.c" CustomerPhone="+7999" SenderEmail="s@b.c" SaleAddress="Москва" SaleLocation="Зал" AgentType="2" AdditionalAttribute="доп" TimeZone="3" OperationOnline="true" AutomatNumber="A1">
    <CorrectionData Type="1" Description="d" Date="2023-07-01T00:00:00" Number="1"/>
    <AgentData AgentOperation="o" AgentPhone="1" PaymentProcessorPhone="2" AcquirerOperatorPhone="3" AcquirerOperatorName="n" AcquirerOperatorAddress="a" AcquirerOperatorINN="7700000000"/>
    <VendorData VendorPhone="1" VendorName="v" VendorINN="7711111111"/>
    <UserAttribute Name="n" Value="v"/>
    <CustomerDetail Info="i" INN="771234567890" DateOfBirth="1980-05-06T00:00:00" Citizenship="643" DocumentTypeCode="21" DocumentData="4500" Address="a"/>
    <OperationalAttribute DateTime="2023-07-01T10:20:30" OperationID="7" OperationData="d"/>
    <IndustryAttribute IdentifierFOIV="030" DocumentDate="26.03.2022" DocumentNumber="477" AttributeValue="v"/>
  </Parameters>
  <Positions>
)";
  // The index makes every position's name different while all else stays equal, so each position
  // costs about the same to read. The bound must match the count that BM_ReadFromXML expects.
  for (int i = 0; i < 1000; ++i) {
    s +=
        R"(    <FiscalString Name="Молоко 3,2% )" + std::to_string(i) +
        R"(" Quantity="2" PriceWithDiscount="55.5" AmountWithDiscount="111" DiscountAmount="0" PaymentMethod="4" CalculationSubject="33" VATRate="20/120" VATAmount="18.5" Department="1" CalculationAgent="6" ExciseAmount="1" CountryOfOrigin="643" CustomsDeclaration="10702070/010120/0001234" AdditionalAttribute="a" MeasurementUnit="л" MeasureOfQuantity="41" MarkingCode="MDEwNDYwMTIzNDU2Nzg5MzIxQUJDMTIzNB05MTAwMDE=">
      <IndustryAttribute IdentifierFOIV="030" DocumentDate="26.03.2022" DocumentNumber="477" AttributeValue="line"/>
      <FractionalQuantity Numerator="1" Denominator="2"/>
      <GoodCodeData EAN13="NDYwMTIzNDU2Nzg5Mw==" GS1.M="MDEwNDYwMTIzNDU2Nzg5MzIxQUJDMTIzNB05MTAwMDE=" MI="Шуба" MarkingCode="MDEwNDYwMTIzNDU2Nzg5MzIxQUJDMTIzNB05MTAwMDE="/>
      <AgentData AgentOperation="o" AgentPhone="1" PaymentProcessorPhone="2" AcquirerOperatorPhone="3" AcquirerOperatorName="n" AcquirerOperatorAddress="a" AcquirerOperatorINN="7700000000"/>
      <VendorData VendorPhone="1" VendorName="v" VendorINN="7711111111"/>
    </FiscalString>
)";
  }
  s += R"(  </Positions>
  <Payments Cash="100" ElectronicPayment="0" PrePayment="0" PostPayment="0" Barter="0"/>
  <ElectronicPaymentInfo><ElectronicPayment Amount="1" PaymentMethod="1" Identifiers="i" AdditionalInformation="a"/></ElectronicPaymentInfo>
</CheckPackage>
)";
  return s;
}

const std::string& Text() {
  // A function-local static is built on the first call, and later calls return the same string
  // without a copy.
  static const std::string text = Package();
  return text;
}

void BM_PugixmlLoad(benchmark::State& State) {
  for (auto _ : State) {
    // The document is made and destroyed within the iteration, so freeing the tree is part of the
    // time, as freeing the positions is in BM_ReadFromXML.
    pugi::xml_document doc;
    benchmark::DoNotOptimize(
        doc.load_buffer(Text().data(), Text().size(), pugi::parse_default, pugi::encoding_utf8));
  }
  // Set after the loop, when the iteration count is final.
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text().size()));
}
BENCHMARK(BM_PugixmlLoad)->Unit(benchmark::kMillisecond);

void BM_ReadFromXML(benchmark::State& State) {
  for (auto _ : State) {
    TPositions1C3 p;
    p.ReadFromXML(Text(), false);
    // A reader that dropped positions would look faster; the wrong count marks the run as failed
    // instead.
    if (p.Count() != 1000) State.SkipWithError("wrong count");
    benchmark::DoNotOptimize(p.Count());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Text().size()));
}
BENCHMARK(BM_ReadFromXML)->Unit(benchmark::kMillisecond);

}  // namespace

// The allocator keeps what a run frees, so that neither side pays for pages
// handed back to the system and faulted in again at the next run.
int main(int argc, char** argv) {
  // Both limits are set before the library starts: 256 << 20 is 268,435,456 bytes, and the trim
  // limit is twice that.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

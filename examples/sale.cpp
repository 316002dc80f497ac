// sale: one receipt on a cash register through the driver's C++ interfaces.
//
//   sale [COMn | host:port]     (default COM1)
//
// Build: c++ -std=c++20 sale.cpp $(pkg-config --cflags --libs velkor) -o sale

#include <automation/VelkorInterfaces.h>
#include <platform/com/ComObj.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

ComPtr<IVelkor49> drv;

// A property was set: only the call itself can fail.
void Set(HRESULT hr, const char* name) {
  if (FAILED(hr)) throw std::runtime_error(std::string(name) + ": " + SysErrorMessage(hr));
}

// A method ran: prints its result code and text; throws unless it is 0.
void Called(HRESULT hr, const char* name) {
  Set(hr, name);
  int32_t code = -1;
  std::string text;
  Set(drv->Get_ResultCode(&code), "ResultCode");
  Set(drv->Get_ResultCodeDescription(&text), "ResultCodeDescription");
  std::printf("%s: %d, %s\n", name, code, text.c_str());
  if (code != 0) throw std::runtime_error(std::string(name) + " failed");
}

void Sell(const std::string& where) {
  int32_t r = 0;
  if (size_t colon = where.find(':'); colon != std::string::npos) {  // a TCP socket
    Set(drv->Set_ConnectionType(6), "ConnectionType");
    Set(drv->Set_IPAddress(where.substr(0, colon)), "IPAddress");
    Set(drv->Set_TCPPort(std::stoi(where.substr(colon + 1))), "TCPPort");
  } else {  // a local port, COMn; 6 is 115200 baud
    Set(drv->Set_ConnectionType(0), "ConnectionType");
    Set(drv->Set_ComNumber(std::stoi(where.substr(3))), "ComNumber");
    Set(drv->Set_BaudRate(6), "BaudRate");
  }
  Set(drv->Set_ProtocolType(0), "ProtocolType");
  Set(drv->Set_Password(30), "Password");
  Called(drv->Connect(&r), "Connect");
  try {
    // Mode 8 is a receipt open that this run did not open: a run before it
    // stopped before its close. Its items are nobody's sale now: cancelled,
    // or this receipt would go into it. A sale needs an open shift: mode 4
    // is a closed one.
    int32_t mode = 0;
    Called(drv->GetShortECRStatus(&r), "GetShortECRStatus");
    Set(drv->Get_ECRMode(&mode), "ECRMode");
    if (mode == 8) Called(drv->CancelCheck(&r), "CancelCheck");
    if (mode == 4) Called(drv->OpenSession(&r), "OpenSession");

    // One item: a sale (CheckType 1), paid in full (4) for goods (1). Money
    // is Currency: ten-thousandths.
    Set(drv->Set_CheckType(1), "CheckType");
    Set(drv->Set_Quantity(2), "Quantity");
    Set(drv->Set_Price(899000), "Price");
    Set(drv->Set_Tax1(1), "Tax1");
    Set(drv->Set_Department(2), "Department");
    Set(drv->Set_PaymentTypeSign(4), "PaymentTypeSign");
    Set(drv->Set_PaymentItemSign(1), "PaymentItemSign");
    Set(drv->Set_StringForPrinting("Молоко 1 л"), "StringForPrinting");
    Called(drv->FNOperation(&r), "FNOperation");

    // Closed with 200.00 in cash (Summ1), no text line under the total.
    Set(drv->Set_Summ1(2000000), "Summ1");
    Set(drv->Set_StringForPrinting(""), "StringForPrinting");
    Called(drv->FNCloseCheckEx(&r), "FNCloseCheckEx");
    Currency change = 0;
    int32_t sign = 0;
    Set(drv->Get_Change(&change), "Change");
    Set(drv->Get_FiscalSign(&sign), "FiscalSign");
    std::printf("Change: %.2f\nFiscalSign: %u\n", change / 10000.0, static_cast<uint32_t>(sign));
  } catch (...) {
    drv->Disconnect(&r);
    throw;
  }
  // One sale and done. The FN's documents go to the OFD only while an object
  // is connected: a till keeps its object connected between sales.
  Called(drv->Disconnect(&r), "Disconnect");
}

// Is s a number from 1 to max, digits only?
bool IsNumber(const std::string& s, unsigned long long max) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long n = std::stoull(s);
  return n >= 1 && n <= max;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string where = argc > 1 ? argv[1] : "COM1";
  const size_t colon = where.find(':');
  if (argc > 2 || (colon != std::string::npos
                       ? colon == 0 || !IsNumber(where.substr(colon + 1), 65535)
                       : where.rfind("COM", 0) != 0 || !IsNumber(where.substr(3), 2147483647))) {
    std::fprintf(stderr, "Usage: sale [COMn | host:port]\n");
    return 2;
  }
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "sale: CoInitializeEx failed (0x%08X)\n", static_cast<unsigned>(hr));
    return 1;
  }
  CLSID clsid;
  hr = CLSIDFromProgID("Addin.Velkor", &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IVelkor49::iid, drv.PutVoid());
  if (FAILED(hr)) {
    std::fprintf(stderr, "sale: no Addin.Velkor (0x%08X): run velkor-regsvr on libvelkor.so\n",
                 static_cast<unsigned>(hr));
    CoUninitialize();
    return 1;
  }
  int status = 0;
  try {
    Sell(where);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sale: %s\n", e.what());
    status = 1;
  }
  drv.Reset();
  CoUninitialize();
  return status;
}

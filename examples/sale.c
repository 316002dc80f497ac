/* sale: one receipt on a cash register through the driver's C interface.
 *
 *   sale [COMn | host:port]     (default COM1)
 *
 * Build: cc sale.c $(pkg-config --cflags --libs velkor) -o sale */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <velkor.h>

static IVelkor49* drv;

/* Prints a BSTR (UTF-16) as UTF-8. */
static void print_text(BSTR s) {
  for (uint32_t i = 0; s && i < SysStringLen(s); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < SysStringLen(s))
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      putchar((int)c);
    } else if (c < 0x800) {
      printf("%c%c", 0xC0 | (c >> 6), 0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      printf("%c%c%c", 0xE0 | (c >> 12), 0x80 | ((c >> 6) & 0x3F), 0x80 | (c & 0x3F));
    } else {
      printf("%c%c%c%c", 0xF0 | (c >> 18), 0x80 | ((c >> 12) & 0x3F), 0x80 | ((c >> 6) & 0x3F),
             0x80 | (c & 0x3F));
    }
  }
}

/* A BSTR of n ASCII characters (a host name from the command line). */
static BSTR ascii_bstr(const char* s, size_t n) {
  BSTR b = SysAllocStringLen(NULL, (uint32_t)n);
  for (size_t i = 0; b && i < n; ++i) b[i] = (OLECHAR)s[i];
  return b;
}

/* A property was set: only the call itself can fail. */
static int set(HRESULT hr, const char* name) {
  if (FAILED(hr)) printf("%s: failed, HRESULT 0x%08X\n", name, (unsigned)hr);
  return SUCCEEDED(hr);
}

/* A method ran: prints its result code and text; 1 when it is 0. */
static int called(HRESULT hr, const char* name) {
  int32_t code = -1;
  BSTR text = NULL;
  if (FAILED(hr)) return set(hr, name);
  if (!set(drv->lpVtbl->Get_ResultCode(drv, &code), "ResultCode") ||
      !set(drv->lpVtbl->Get_ResultCodeDescription(drv, &text), "ResultCodeDescription"))
    return 0;
  printf("%s: %d, ", name, code);
  print_text(text);
  printf("\n");
  SysFreeString(text);
  return code == 0;
}

static int sell(const char* where) {
  const char* colon = strchr(where, ':');
  BSTR s;
  int ok;
  int32_t r = 0, mode = 0, sign = 0;
  CY change = 0;

  if (colon) { /* a TCP socket */
    s = ascii_bstr(where, (size_t)(colon - where));
    ok = set(drv->lpVtbl->Set_ConnectionType(drv, 6), "ConnectionType") &&
         set(drv->lpVtbl->Set_IPAddress(drv, s), "IPAddress") &&
         set(drv->lpVtbl->Set_TCPPort(drv, atoi(colon + 1)), "TCPPort");
    SysFreeString(s);
  } else { /* a local port, COMn; 6 is 115200 baud */
    ok = set(drv->lpVtbl->Set_ConnectionType(drv, 0), "ConnectionType") &&
         set(drv->lpVtbl->Set_ComNumber(drv, atoi(where + 3)), "ComNumber") &&
         set(drv->lpVtbl->Set_BaudRate(drv, 6), "BaudRate");
  }
  ok = ok && set(drv->lpVtbl->Set_ProtocolType(drv, 0), "ProtocolType") &&
       set(drv->lpVtbl->Set_Password(drv, 30), "Password") &&
       called(drv->lpVtbl->Connect(drv, &r), "Connect");
  if (!ok) return 0;

  /* Mode 8 is a receipt open that this run did not open: a run before it
   * stopped before its close. Its items are nobody's sale now: cancelled, or
   * this receipt would go into it. A sale needs an open shift: mode 4 is a
   * closed one. */
  ok = called(drv->lpVtbl->GetShortECRStatus(drv, &r), "GetShortECRStatus") &&
       set(drv->lpVtbl->Get_ECRMode(drv, &mode), "ECRMode");
  if (ok && mode == 8) ok = called(drv->lpVtbl->CancelCheck(drv, &r), "CancelCheck");
  if (ok && mode == 4) ok = called(drv->lpVtbl->OpenSession(drv, &r), "OpenSession");

  /* One item: a sale (CheckType 1), paid in full (4) for goods (1). Money
   * is CY: ten-thousandths. */
  s = SysAllocString(u"Хлеб ржаной");
  ok = ok && set(drv->lpVtbl->Set_CheckType(drv, 1), "CheckType") &&
       set(drv->lpVtbl->Set_Quantity(drv, 1.0), "Quantity") &&
       set(drv->lpVtbl->Set_Price(drv, 465000), "Price") &&
       set(drv->lpVtbl->Set_Tax1(drv, 1), "Tax1") &&
       set(drv->lpVtbl->Set_Department(drv, 1), "Department") &&
       set(drv->lpVtbl->Set_PaymentTypeSign(drv, 4), "PaymentTypeSign") &&
       set(drv->lpVtbl->Set_PaymentItemSign(drv, 1), "PaymentItemSign") &&
       set(drv->lpVtbl->Set_StringForPrinting(drv, s), "StringForPrinting") &&
       called(drv->lpVtbl->FNOperation(drv, &r), "FNOperation");
  SysFreeString(s);

  /* Closed with 50.00 in cash (Summ1), no text line under the total. */
  s = SysAllocString(u"");
  ok = ok && set(drv->lpVtbl->Set_Summ1(drv, 500000), "Summ1") &&
       set(drv->lpVtbl->Set_StringForPrinting(drv, s), "StringForPrinting") &&
       called(drv->lpVtbl->FNCloseCheckEx(drv, &r), "FNCloseCheckEx") &&
       set(drv->lpVtbl->Get_Change(drv, &change), "Change") &&
       set(drv->lpVtbl->Get_FiscalSign(drv, &sign), "FiscalSign");
  SysFreeString(s);
  if (ok) printf("Change: %.2f\nFiscalSign: %u\n", change / 10000.0, (unsigned)sign);

  /* One sale and done. The FN's documents go to the OFD only while an object
   * is connected: a till keeps its object connected between sales. */
  return called(drv->lpVtbl->Disconnect(drv, &r), "Disconnect") && ok;
}

/* Is s a number from 1 to max, digits only? */
static int number(const char* s, long max) {
  char* end;
  long n;
  if (*s < '0' || *s > '9') return 0;
  n = strtol(s, &end, 10);
  return *end == '\0' && n >= 1 && n <= max;
}

int main(int argc, char** argv) {
  const char* where = argc > 1 ? argv[1] : "COM1";
  const char* colon = strchr(where, ':');
  CLSID clsid;
  HRESULT hr;
  int ok;

  if (argc > 2 || (colon ? colon == where || !number(colon + 1, 65535)
                         : strncmp(where, "COM", 3) != 0 || !number(where + 3, 2147483647))) {
    fprintf(stderr, "Usage: sale [COMn | host:port]\n");
    return 2;
  }
  hr = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    fprintf(stderr, "sale: CoInitializeEx failed (0x%08X)\n", (unsigned)hr);
    return 1;
  }
  hr = CLSIDFromProgID(VELKOR_PROGID, &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &IID_IVelkor49, (void**)&drv);
  if (FAILED(hr)) {
    fprintf(stderr, "sale: no Addin.Velkor (0x%08X): run velkor-regsvr on libvelkor.so\n",
            (unsigned)hr);
    CoUninitialize();
    return 1;
  }
  ok = sell(where);
  drv->lpVtbl->Release(drv);
  CoUninitialize();
  return ok ? 0 : 1;
}

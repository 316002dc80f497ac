#!/usr/bin/env python3
"""A receipt from Python through ctypes alone: the installed libvelkor-com.so,
the driver's object as IDispatch, every member called by name (GetIDsOfNames,
Invoke) with C VARIANTs.

    ctypes_client.py PREFIX COMn|HOST:PORT

A program of its own imports it: open_driver(PREFIX) gives the object,
connect(drv, where) connects it as sale.c does, and drv.close() releases it.
The FN's documents go to the OFD only while an object is connected: a till
keeps its object connected between sales.
"""

USAGE = ("usage: ctypes_client.py PREFIX COMn|HOST:PORT (a serial port mapped to COMn, or a "
         "register on the network, such as /opt/velkor COM1 or /opt/velkor 127.0.0.1:7778)")

import ctypes
import sys
from ctypes import (POINTER, CFUNCTYPE, Structure, Union, byref, c_double, c_int16, c_int32,
                    c_int64, c_uint16, c_uint32, c_uint8, c_void_p)

VT_EMPTY, VT_I4, VT_R8, VT_CY, VT_BSTR, VT_BOOL = 0, 3, 5, 6, 8, 11
DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT = 1, 2, 4
DISPID_PROPERTYPUT = -3
DISP_E_EXCEPTION = -2147352567


class GUID(Structure):
    _fields_ = [("Data1", c_uint32), ("Data2", c_uint16), ("Data3", c_uint16),
                ("Data4", c_uint8 * 8)]


IID_NULL = GUID()
IID_IDispatch = GUID(0x00020400, 0, 0, (c_uint8 * 8)(0xC0, 0, 0, 0, 0, 0, 0, 0x46))


class _Value(Union):
    _fields_ = [("llVal", c_int64), ("lVal", c_int32), ("dblVal", c_double),
                ("boolVal", c_int16), ("bstrVal", c_void_p), ("record", c_void_p * 2)]


class VARIANT(Structure):
    _fields_ = [("vt", c_uint16), ("wReserved1", c_uint16), ("wReserved2", c_uint16),
                ("wReserved3", c_uint16), ("u", _Value)]


class DISPPARAMS(Structure):
    _fields_ = [("rgvarg", POINTER(VARIANT)), ("rgdispidNamedArgs", POINTER(c_int32)),
                ("cArgs", c_uint32), ("cNamedArgs", c_uint32)]


class EXCEPINFO(Structure):
    _fields_ = [("wCode", c_uint16), ("wReserved", c_uint16), ("bstrSource", c_void_p),
                ("bstrDescription", c_void_p), ("bstrHelpFile", c_void_p),
                ("dwHelpContext", c_uint32), ("pvReserved", c_void_p),
                ("pfnDeferredFillIn", c_void_p), ("scode", c_int32)]


# The IDispatch slots: QueryInterface, AddRef, Release, GetTypeInfoCount,
# GetTypeInfo, GetIDsOfNames, Invoke.
RELEASE = 2, CFUNCTYPE(c_uint32, c_void_p)
GET_IDS = 5, CFUNCTYPE(c_int32, c_void_p, POINTER(GUID), POINTER(c_void_p), c_uint32, c_uint32,
                       POINTER(c_int32))
INVOKE = 6, CFUNCTYPE(c_int32, c_void_p, c_int32, POINTER(GUID), c_uint32, c_uint16,
                      POINTER(DISPPARAMS), POINTER(VARIANT), POINTER(EXCEPINFO),
                      POINTER(c_uint32))


def wide(text):
    """A 0-ended UTF-16 text, as OLECHAR* takes it."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


class Driver:
    def __init__(self, com, obj):
        self.com, self.obj = com, obj
        vtbl = ctypes.cast(obj, POINTER(POINTER(c_void_p)))[0]
        self.slot = lambda s: s[1](vtbl[s[0]])

    def close(self):
        """Releases the object; the driver disconnects when its last user goes."""
        if self.obj:
            self.slot(RELEASE)(self.obj)
            self.obj = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def text(self, bstr):
        n = self.com.SysStringLen(bstr)
        return ctypes.string_at(bstr, 2 * n).decode("utf-16-le") if bstr else ""

    def invoke(self, name, flags, arg=None):
        buf = wide(name)
        names = (c_void_p * 1)(ctypes.addressof(buf))
        dispid = c_int32()
        hr = self.slot(GET_IDS)(self.obj, byref(IID_NULL), names, 1, 0, byref(dispid))
        if hr != 0:
            raise RuntimeError(f"{name}: unknown member (0x{hr & 0xFFFFFFFF:08X})")
        args = (VARIANT * 1)()
        named = c_int32(DISPID_PROPERTYPUT)
        params = DISPPARAMS(None, None, 0, 0)
        if arg is not None:
            args[0] = arg
            params.rgvarg, params.cArgs = ctypes.cast(args, POINTER(VARIANT)), 1
            params.rgdispidNamedArgs, params.cNamedArgs = ctypes.pointer(named), 1
        result, excep, arg_err = VARIANT(), EXCEPINFO(), c_uint32()
        hr = self.slot(INVOKE)(self.obj, dispid, byref(IID_NULL), 0, flags, byref(params),
                               byref(result), byref(excep), byref(arg_err))
        if arg is not None and arg.vt == VT_BSTR:
            self.com.SysFreeString(arg.u.bstrVal)
        if hr == DISP_E_EXCEPTION:
            why = self.text(excep.bstrDescription)
            for b in (excep.bstrSource, excep.bstrDescription, excep.bstrHelpFile):
                self.com.SysFreeString(b)
            raise RuntimeError(f"{name}: {why}")
        if hr != 0:
            raise RuntimeError(f"{name}: 0x{hr & 0xFFFFFFFF:08X}")
        if result.vt == VT_BSTR:
            value = self.text(result.u.bstrVal)
        elif result.vt == VT_I4:
            value = result.u.lVal
        elif result.vt == VT_BOOL:
            value = result.u.boolVal != 0
        elif result.vt == VT_CY:
            value = result.u.llVal / 10000
        elif result.vt == VT_R8:
            value = result.u.dblVal
        else:
            value = None
        self.com.VariantClear(byref(result))
        return value

    def put(self, name, value):
        v = VARIANT()
        if isinstance(value, str):
            v.vt, v.u.bstrVal = VT_BSTR, self.com.SysAllocString(wide(value))
        elif isinstance(value, float):
            v.vt, v.u.dblVal = VT_R8, value
        elif isinstance(value, tuple):  # money: ("cy", 46.50)
            v.vt, v.u.llVal = VT_CY, round(value[1] * 10000)
        else:
            v.vt, v.u.lVal = VT_I4, value
        self.invoke(name, DISPATCH_PROPERTYPUT, v)

    def get(self, name):
        return self.invoke(name, DISPATCH_PROPERTYGET)

    def call(self, name):
        self.invoke(name, DISPATCH_METHOD)
        code, text = self.get("ResultCode"), self.get("ResultCodeDescription")
        print(f"{name}: {code}, {text}")
        if code != 0:
            raise RuntimeError(f"{name} failed")


def address(where):
    """("com", n) for COMn, ("tcp", host, port) for HOST:PORT; None for anything
    else (COM, COMx, host:, a path)."""
    host, colon, port = where.rpartition(":")
    if colon:
        if not host or not port.isdigit() or not 0 < int(port) < 65536:
            return None
        return "tcp", host, int(port)
    number = where[3:]
    if not where.startswith("COM") or not number.isdigit() or not 0 < int(number) < 2**31:
        return None
    return "com", int(number)


def open_driver(prefix):
    """The driver's object Addin.Velkor through PREFIX/lib/velkor/libvelkor-com.so;
    raises OSError without the library, RuntimeError without the object."""
    com = ctypes.CDLL(f"{prefix}/lib/velkor/libvelkor-com.so")
    com.SysAllocString.restype = c_void_p
    com.SysAllocString.argtypes = [ctypes.c_char_p]
    com.SysFreeString.argtypes = [c_void_p]
    com.SysStringLen.argtypes = [c_void_p]
    com.SysStringLen.restype = c_uint32
    com.VariantClear.argtypes = [POINTER(VARIANT)]
    clsid, obj = GUID(), c_void_p()
    hr = com.CLSIDFromProgID(wide("Addin.Velkor"), byref(clsid))
    if hr == 0:
        hr = com.CoCreateInstance(byref(clsid), None, 1, byref(IID_IDispatch), byref(obj))
    if hr != 0:
        raise RuntimeError(f"no Addin.Velkor: 0x{hr & 0xFFFFFFFF:08X}")
    return Driver(com, obj)


def connect(drv, where):
    """Connects to COMn (115200 baud) or HOST:PORT, frame protocol 1, password 30."""
    kind = address(where)
    if kind is None:
        raise ValueError(USAGE)
    if kind[0] == "tcp":
        drv.put("ConnectionType", 6)
        drv.put("IPAddress", kind[1])
        drv.put("TCPPort", kind[2])
    else:
        drv.put("ConnectionType", 0)
        drv.put("ComNumber", kind[1])
        drv.put("BaudRate", 6)
    drv.put("ProtocolType", 0)
    drv.put("Password", 30)
    drv.call("Connect")


def sell(drv):
    """One item on an open or closed shift, paid in cash; prints the change and
    the fiscal sign. A receipt open before it (mode 8: a run that stopped
    before its close) is cancelled first, or the sale would go into it."""
    drv.call("GetShortECRStatus")
    mode = drv.get("ECRMode")
    if mode == 8:
        drv.call("CancelCheck")
    elif mode == 4:
        drv.call("OpenSession")
    for name, value in (("CheckType", 1), ("Quantity", 1.0), ("Price", ("cy", 12.30)),
                        ("Tax1", 1), ("Department", 1), ("PaymentTypeSign", 4),
                        ("PaymentItemSign", 1), ("StringForPrinting", "Соль")):
        drv.put(name, value)
    drv.call("FNOperation")
    drv.put("Summ1", ("cy", 20.0))
    drv.put("StringForPrinting", "")
    drv.call("FNCloseCheckEx")
    print(f"Change: {drv.get('Change'):.2f}")
    print(f"FiscalSign: {drv.get('FiscalSign') & 0xFFFFFFFF}")


def main(prefix, where):
    if address(where) is None:
        print(USAGE, file=sys.stderr)
        return 2
    try:
        drv = open_driver(prefix)
    except OSError as e:
        print(f"ctypes_client: no driver under {prefix}: {e}", file=sys.stderr)
        return 1
    except RuntimeError as e:
        print(e, file=sys.stderr)
        return 1
    with drv:
        try:
            connect(drv, where)
            sell(drv)
            drv.call("Disconnect")
        except RuntimeError as e:
            print(f"ctypes_client: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(USAGE, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))

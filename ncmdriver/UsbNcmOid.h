#pragma once
// OID requests: the adapter's answers to NDIS's queries, its two settable
// OIDs and the statistics block behind the counters.

#include <string>

#include "ncmdriver/UsbNcmAdapter.h"
#include "platform/kernel/NdisOids.h"

NDIS_STATUS UsbNcmOidRequest(NDIS_HANDLE MiniportAdapterContext, NDIS_OID_REQUEST* OidRequest);
NDIS_STATUS UsbNcmQueryOid(UsbNcmAdapter* Adapter, NDIS_OID Oid, void* InformationBuffer,
                           ULONG InformationBufferLength, ULONG* BytesWritten, ULONG* BytesNeeded);

// The OID named by its name (OID_GEN_XMIT_OK) or by a hex number; false when
// neither.
bool UsbNcmOidByName(const std::string& Name, NDIS_OID& Oid);

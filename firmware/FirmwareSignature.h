#pragma once
// Firmware from an update source is installed only when its detached
// signature (the image's name or URL + ".sig") verifies against the
// installation's public key. The administrator may allow images that carry
// no signature at all; a signature that fails always refuses.
//
// Both settings are installation values of HKEY_LOCAL_MACHINE
// \SOFTWARE\Korvath\Ostvel, read at every use: FirmwarePublicKey (REG_SZ, a
// PEM public key) and FirmwareUnsignedAllowed (REG_DWORD, 1 allows unsigned
// images).

#include <string>

inline constexpr char kFirmwareSettingsKey[] = "\\SOFTWARE\\Korvath\\Ostvel";
inline constexpr char kFirmwarePublicKeyValue[] = "FirmwarePublicKey";
inline constexpr char kFirmwareUnsignedAllowedValue[] = "FirmwareUnsignedAllowed";
// The detached signature's file beside an image, and its URL beside the image's.
inline constexpr char kSignatureSuffix[] = ".sig";
// What the log and the pages put before the reason of a refusal.
inline constexpr char kSignatureFailedText[] = "Firmware signature check failed: ";

std::string GetFirmwarePublicKey();
bool GetFirmwareUnsignedAllowed();

// Whether Signature is a valid signature of Data under the PEM public key
// (Ed25519 and Ed448 sign the bytes themselves, other keys a SHA-256
// digest); Reason says why not.
bool VerifyFirmwareSignature(const std::string& Data, const std::string& Signature,
                             const std::string& PublicKeyPem, std::string& Reason);

struct TFirmwareCheck {
  bool Allowed = false;
  // Allowed without a signature, by the administrator's switch.
  bool Unsigned = false;
  // Why it was refused.
  std::string Reason;
};

// The rule for one image's bytes: HasSignature false when no ".sig" came
// with it. Reads the installation values.
TFirmwareCheck CheckFirmwareData(const std::string& Data, bool HasSignature,
                                 const std::string& Signature);
// The same for an image file and the ".sig" file beside it; an image that
// cannot be read (no regular file, or over 64 MiB) is refused, as is a
// ".sig" that cannot be read.
TFirmwareCheck CheckFirmwareFile(const std::string& FileName);
// Checks the image's bytes by the rule and writes the same bytes to a file
// of the image's name in Folder (made 0700, the file 0600, replaced): what
// is flashed is what was checked. Raises with the reason, for the log or
// the pages; Unsigned tells an image allowed without a signature.
std::string CopyVerifiedFirmware(const std::string& FileName, const std::string& Folder,
                                 bool& Unsigned);
// Reads a whole regular file of at most MaxSize bytes; false when it does not
// exist, cannot be read, is larger or is no regular file (a FIFO or a device
// is refused without waiting for it).
bool ReadWholeFile(const std::string& FileName, std::string& Data, size_t MaxSize);

/*
 * Wraps the stream cipher of AES.h for byte strings: the input goes into a memory stream, one CBC
 * operation runs over it, and the output stream is collected as a string. The string functions
 * differ in direction and in the IV, all zero or the installation's. Passwords pass through the
 * ANSI code page, the cipher and hex on the way into storage, and back in reverse order. Key and
 * IV are looked up in the registry at each use, so a changed value counts from the next call.
 */
#include "firmware/cipher/AESUtils.h"

#include <algorithm>
#include <sstream>

#include "foundation/BinUtils.h"
#include "foundation/TextEncoding.h"
#include "platform/registry/Registry.h"

namespace {

// A 16-byte REG_BINARY value of the installation, or Default when missing.
TAESBuffer ReadInstallationBlock(const char* Name, const TAESBuffer& Default) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly(kCipherSettingsKey) || !reg.ValueExists(Name)) return Default;
  std::string data;
  // A value of another type leaves data empty, so it fails the size check just as one of 8 or 17
  // bytes does; the default is for a missing key or value alone.
  if (reg.GetDataType(Name) == rdBinary) data = reg.ReadBinaryData(Name);
  TAESBuffer result{};
  if (data.size() != result.size()) {
    throw EAESError(std::string("Invalid value HKEY_LOCAL_MACHINE") + kCipherSettingsKey + "\\" +
                    Name + ": 16 bytes of binary data expected");
  }
  std::copy(data.begin(), data.end(), result.begin());
  return result;
}

TAESKey128 KeyFromString(const std::string& Key) {
  TAESKey128 result{};
  // A 5-byte key copies 5 bytes and keeps 11 zeros from the initialiser; a 23-byte key copies its
  // first 16.
  std::copy_n(Key.begin(), std::min(Key.size(), result.size()), result.begin());
  return result;
}

std::string KeyToString(const TAESKey128& Key) {
  return std::string(Key.begin(), Key.end());
}

using TStreamOp = void (*)(std::istream&, uint32_t, const TAESKey128&, const TAESBuffer&,
                           std::ostream&);

std::string RunOnStrings(TStreamOp Op, const std::string& Data, const std::string& Key,
                         const TAESBuffer& IV) {
  std::stringstream source(std::ios::in | std::ios::out | std::ios::binary);
  std::stringstream dest(std::ios::in | std::ios::out | std::ios::binary);
  BinToStream(Data, source);
  // Count 0 makes the operation take the whole source from position 0.
  Op(source, 0, KeyFromString(Key), IV, dest);
  return StreamToBin(dest);
}

void EncryptOp(std::istream& S, uint32_t C, const TAESKey128& K, const TAESBuffer& IV,
               std::ostream& D) {
  EncryptAESStreamCBC(S, C, K, IV, D);
}

void DecryptOp(std::istream& S, uint32_t C, const TAESKey128& K, const TAESBuffer& IV,
               std::ostream& D) {
  DecryptAESStreamCBC(S, C, K, IV, D);
}

}  // namespace

TAESKey128 GetStoredPasswordKey() {
  return ReadInstallationBlock(kStoredPasswordKeyValue, kDefaultStoredPasswordKey);
}

TAESBuffer GetUpdateServerIV() {
  return ReadInstallationBlock(kUpdateServerIVValue, kDefaultUpdateServerIV);
}

std::string StreamToBin(std::istream& Stream) {
  std::string result;
  // A fail state left by earlier reading would make seekg do nothing, so it is cleared first.
  Stream.clear();
  Stream.seekg(0, std::ios::beg);
  char c;
  while (Stream.get(c)) result += c;
  return result;
}

void BinToStream(const std::string& Data, std::ostream& Stream) {
  Stream.write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

std::string AESEncrypt(const std::string& Data, const std::string& Key) {
  return RunOnStrings(EncryptOp, Data, Key, TAESBuffer{});
}

std::string AESDecrypt(const std::string& Data, const std::string& Key) {
  return RunOnStrings(DecryptOp, Data, Key, TAESBuffer{});
}

std::string AESEncrypt_Brenvik(const std::string& Data, const std::string& Key) {
  return RunOnStrings(EncryptOp, Data, Key, GetUpdateServerIV());
}

std::string AESDecrypt_Brenvik(const std::string& Data, const std::string& Key) {
  return RunOnStrings(DecryptOp, Data, Key, GetUpdateServerIV());
}

std::string PKCS7Padding(const std::string& Data) {
  // n runs from 1 to 16 and is never 0: 21 bytes give 16 - 5 = 11.
  const size_t n = 16 - Data.size() % 16;
  return Data + std::string(n, static_cast<char>(n));
}

std::string EncryptPass(const std::string& Text) {
  if (Text.empty()) return "";
  const std::string data = UnicodeToAnsi(Text, CP_ACP);
  // No PKCS #7 here: the cipher's zero fill completes the last block, and DecryptPass strips it
  // again.
  return StrToHex2(AESEncrypt(data, KeyToString(GetStoredPasswordKey())));
}

std::string DecryptPass(const std::string& Text) {
  if (Text.empty()) return "";
  const std::string data = HexToStr(UnicodeToAnsi(Text, CP_ACP));
  // Damage so bad that no byte decodes is reported like any other damage,
  // not read as an empty password.
  if (data.empty()) throw EAESError("Invalid buffer size for decryption");
  std::string result = AnsiToUnicode(AESDecrypt(data, KeyToString(GetStoredPasswordKey())), CP_ACP);
  while (!result.empty() && result.back() == '\0') result.pop_back();
  return result;
}

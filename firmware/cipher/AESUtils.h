#pragma once
// AES-128-CBC over byte strings, PKCS #7 padding, and the stored form of
// passwords kept in the registry.
//
// A key given as a byte string is its first 16 bytes, filled with zero bytes
// when shorter. Encryption fills a last partial block with zero bytes;
// decryption of a length that is not whole blocks raises EAESError.
//
// The stored-password key and the update-server IV belong to the
// installation, not to the user: they are read, at every use, from the
// REG_BINARY values (16 bytes each) "StoredPasswordKey" and "UpdateServerIV"
// of the key HKEY_LOCAL_MACHINE\SOFTWARE\Korvath\Ostvel. When a value is
// missing the built-in default below is used, so passwords stored under the
// default keep decrypting; installations that share stored settings must use
// one key. A value of another type or size raises EAESError naming it.

#include <istream>
#include <ostream>
#include <string>

#include "firmware/cipher/AES.h"

// Where the installation keeps the two values.
inline constexpr char kCipherSettingsKey[] = "\\SOFTWARE\\Korvath\\Ostvel";
inline constexpr char kStoredPasswordKeyValue[] = "StoredPasswordKey";
inline constexpr char kUpdateServerIVValue[] = "UpdateServerIV";
// The defaults: the ASCII bytes of "OstvelStoredPass" and "VelkorUpdateIV16".
inline constexpr TAESKey128 kDefaultStoredPasswordKey = {'O', 's', 't', 'v', 'e', 'l', 'S', 't',
                                                         'o', 'r', 'e', 'd', 'P', 'a', 's', 's'};
inline constexpr TAESBuffer kDefaultUpdateServerIV = {'V', 'e', 'l', 'k', 'o', 'r', 'U', 'p',
                                                      'd', 'a', 't', 'e', 'I', 'V', '1', '6'};

// The installation's values (see above).
TAESKey128 GetStoredPasswordKey();
TAESBuffer GetUpdateServerIV();

// All bytes of the stream from position 0.
std::string StreamToBin(std::istream& Stream);
// Writes Data at the stream's position.
void BinToStream(const std::string& Data, std::ostream& Stream);

// All-zero IV.
std::string AESEncrypt(const std::string& Data, const std::string& Key);
std::string AESDecrypt(const std::string& Data, const std::string& Key);
// The update-server IV.
std::string AESEncrypt_Brenvik(const std::string& Data, const std::string& Key);
std::string AESDecrypt_Brenvik(const std::string& Data, const std::string& Key);

// n = 16 - (length mod 16) bytes of value n appended (a whole block of 16 for
// a length that is already whole blocks, the empty string included).
std::string PKCS7Padding(const std::string& Data);

// The text in the system ANSI code page, encrypted under the stored-password
// key, as upper-case hex without separators; "" for "".
std::string EncryptPass(const std::string& Text);
// The inverse; trailing characters of code 0 are removed. A damaged stored
// form (hex that decodes to no bytes or to no whole blocks) raises EAESError.
std::string DecryptPass(const std::string& Text);

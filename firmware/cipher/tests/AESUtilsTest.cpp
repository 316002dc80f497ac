/*
 * Checks the string functions, the padding and the stored password form, with OpenSSL computing
 * the expected ciphertext. Expected values are built from the effective 16-byte key, which shows
 * how short and long keys are treated. Several tests compare with the built-in key and IV, so they
 * need a registry without installation values. The last test writes such values, sees them take
 * effect and removes them again.
 */
#include "firmware/cipher/AESUtils.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>

#include "foundation/BinUtils.h"
#include "platform/registry/Registry.h"

namespace {

using namespace std::string_literals;

// Encrypts only. The library reads 16 bytes through each of the Key and IV pointers, and Data must
// be whole blocks because padding is off.
std::string OracleCBC(const std::string& Data, const std::string& Key, const std::string& IV) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr,
                     reinterpret_cast<const unsigned char*>(Key.data()),
                     reinterpret_cast<const unsigned char*>(IV.data()));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(Data.size() + 16, '\0');
  int len = 0;
  int fin = 0;
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                    reinterpret_cast<const unsigned char*>(Data.data()),
                    static_cast<int>(Data.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &fin);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(len + fin);
  return out;
}

std::string Str(const TAESBuffer& B) {
  return std::string(B.begin(), B.end());
}

void WriteInstallationValue(const std::string& Name, const std::string& Data) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // The second argument creates the key when it is missing. ASSERT_TRUE leaves only this helper,
  // not the test that called it.
  ASSERT_TRUE(reg.OpenKey(kCipherSettingsKey, true));
  reg.WriteBinaryData(Name, Data);
}

void DeleteInstallationValue(const std::string& Name) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  // Opened without creating, so deleting from a key that does not exist does nothing.
  if (reg.OpenKey(kCipherSettingsKey, false)) reg.DeleteValue(Name);
}

TEST(AESUtils, ByteStringFlavours) {
  const std::string key16 = "0123456789ABCDEF";
  // 21 characters plus 11 bytes of padding make two blocks, so chaining between blocks is covered
  // as well.
  const std::string data = PKCS7Padding("device serial 0012345");
  const std::string zeroIV(16, '\0');
  const std::string serverIV = Str(kDefaultUpdateServerIV);
  const struct {
    std::string Key, UsedKey;
  } Keys[] = {
      {key16, key16},
      {"short", "short" + std::string(11, '\0')},  // filled with zero bytes
      {key16 + "ignored", key16},                  // bytes past 16 do not count
      {"", std::string(16, '\0')},
  };
  for (const auto& k : Keys) {
    EXPECT_EQ(AESEncrypt(data, k.Key), OracleCBC(data, k.UsedKey, zeroIV));
    EXPECT_EQ(AESEncrypt_Brenvik(data, k.Key), OracleCBC(data, k.UsedKey, serverIV));
    EXPECT_EQ(AESDecrypt(AESEncrypt(data, k.Key), k.Key), data);
    EXPECT_EQ(AESDecrypt_Brenvik(AESEncrypt_Brenvik(data, k.Key), k.Key), data);
  }
  EXPECT_EQ(AESEncrypt("", key16), "");
  // 10 bytes are not whole blocks, so decryption refuses them, while encryption would have filled
  // them.
  EXPECT_THROW(AESDecrypt("0123456789", key16), EAESError);
}

TEST(AESUtils, PKCS7Padding) {
  const struct {
    size_t In;
    size_t Added;
  } Cases[] = {{0, 16}, {1, 15}, {15, 1}, {16, 16}, {17, 15}, {31, 1}, {32, 16}};
  for (const auto& c : Cases) {
    const std::string in(c.In, 'a');
    const std::string out = PKCS7Padding(in);
    ASSERT_EQ(out.size(), c.In + c.Added) << c.In;
    EXPECT_EQ(out.substr(0, c.In), in);
    // Each added byte holds the number of bytes added: for 15 characters, one byte of value 1.
    EXPECT_EQ(out.substr(c.In), std::string(c.Added, static_cast<char>(c.Added))) << c.In;
  }
}

TEST(AESUtils, StoredPasswordForm) {
  const std::regex hex("[0-9A-F]*");
  // Digits is twice the encrypted size: 16 characters fill one block and give 32, and a 17th
  // starts a second and gives 64. The Cyrillic text has 14 characters, thus one block; as UTF-8 it
  // would take 27 bytes and two. The trailing blank of the last text must survive, since only
  // characters of code 0 are stripped.
  const struct {
    std::string Text;
    size_t Digits;
  } Cases[] = {
      {"", 0},
      {"1", 32},
      {"30", 32},
      {"1234567890123456", 32},
      {"12345678901234567", 64},
      {"Пароль кассира", 32},  // Cyrillic: one byte a letter in the ANSI code page
      {"secret password with blanks ", 64},
  };
  for (const auto& c : Cases) {
    const std::string stored = EncryptPass(c.Text);
    EXPECT_EQ(stored.size(), c.Digits) << c.Text;
    EXPECT_TRUE(std::regex_match(stored, hex)) << stored;
    EXPECT_EQ(DecryptPass(stored), c.Text);
    // What is stored is not the text's own hex.
    if (!c.Text.empty()) {
      EXPECT_EQ(stored.find(StrToHex2(c.Text)), std::string::npos);
    }
  }
  // The stored form is AES under the key, all-zero IV, zero fill, no padding.
  EXPECT_EQ(EncryptPass("30"),
            StrToHex2(OracleCBC("30"s + std::string(14, '\0'), Str(kDefaultStoredPasswordKey),
                                std::string(16, '\0'))));
  // Passwords stored under the default key must keep decrypting: pinned.
  EXPECT_EQ(EncryptPass("30"), "2F2FE088F2D723B756789613315FB4C9");
  // Lower-case digits and pairs parted by blanks decode to the same 16 bytes, although EncryptPass
  // writes neither form.
  EXPECT_EQ(DecryptPass("2f2fe088f2d723b756789613315fb4c9"), "30");
  EXPECT_EQ(DecryptPass("2F 2F E0 88 F2 D7 23 B7 56 78 96 13 31 5F B4 C9"), "30");
  // Trailing characters of code 0 are the fill, and are lost.
  EXPECT_EQ(DecryptPass(EncryptPass("ab\0\0"s)), "ab");
}

TEST(AESUtils, DamagedStoredPasswordFails) {
  const std::string good = EncryptPass("12345678901234567");  // 64 digits
  // Two places raise the expected error. AESDecrypt does so for a partial block, as when 20 good
  // digits leave 10 bytes; DecryptPass does so itself when the hex yields no byte at all. Callers
  // must see the same text for both.
  const std::string Cases[] = {
      good.substr(0, 30),                           // 15 bytes
      good.substr(0, 34),                           // 17 bytes
      good.substr(0, 20) + "ZZ" + good.substr(22),  // decoding stops at the bad pair
      "ZZ",                                         // nothing decodes
      " ",
      "G" + good,
  };
  for (const auto& c : Cases) {
    try {
      DecryptPass(c);
      // ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << c;
    } catch (const EAESError& e) {
      EXPECT_STREQ(e.what(), "Invalid buffer size for decryption") << c;
    }
  }
  // A whole block under another key is not detected: other text comes back.
  EXPECT_NE(DecryptPass(StrToHex2(AESEncrypt("30", "another key"))), "30");
}

TEST(AESUtils, KeyAndIVAreSettingsOfTheInstallation) {
  // Holds only while the registry has neither value, which is also why the test deletes both at
  // the end.
  EXPECT_EQ(GetStoredPasswordKey(), kDefaultStoredPasswordKey);
  EXPECT_EQ(GetUpdateServerIV(), kDefaultUpdateServerIV);
  const std::string underDefault = EncryptPass("30");

  // Both strings are exactly 16 characters, the one length that is accepted.
  const std::string key = "installation key";
  const std::string iv = "installation iv.";
  WriteInstallationValue(kStoredPasswordKeyValue, key);
  WriteInstallationValue(kUpdateServerIVValue, iv);
  EXPECT_EQ(EncryptPass("30"),
            StrToHex2(OracleCBC("30"s + std::string(14, '\0'), key, std::string(16, '\0'))));
  EXPECT_NE(EncryptPass("30"), underDefault);
  EXPECT_EQ(DecryptPass(EncryptPass("30")), "30");
  const std::string data = PKCS7Padding("serial");
  EXPECT_EQ(AESEncrypt_Brenvik(data, "k"), OracleCBC(data, "k" + std::string(15, '\0'), iv));

  // A value of the user's hive is not the installation's.
  {
    TRegistry user(HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey(kCipherSettingsKey, true));
    user.WriteBinaryData(kStoredPasswordKeyValue, std::string(16, 'u'));
  }
  EXPECT_EQ(Str(GetStoredPasswordKey()), key);

  // A malformed value is an error naming it, never a silent default.
  const std::string Bad[] = {"", "8 bytes!", key + "x"};
  for (const auto& b : Bad) {
    WriteInstallationValue(kStoredPasswordKeyValue, b);
    try {
      EncryptPass("30");
      ADD_FAILURE() << b.size();
    } catch (const EAESError& e) {
      EXPECT_NE(std::string(e.what()).find(kStoredPasswordKeyValue), std::string::npos);
    }
  }
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kCipherSettingsKey, false));
    // The text has the right length of 16, so the type alone must cause the error.
    reg.WriteString(kUpdateServerIVValue, iv);
  }
  EXPECT_THROW(AESEncrypt_Brenvik(data, "k"), EAESError);

  DeleteInstallationValue(kStoredPasswordKeyValue);
  DeleteInstallationValue(kUpdateServerIVValue);
  // No restart or reload is needed for the default to return, because the key is read again at
  // each use.
  EXPECT_EQ(EncryptPass("30"), underDefault);
}

}  // namespace

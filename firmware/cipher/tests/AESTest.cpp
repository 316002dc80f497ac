/*
 * Checks the block cipher and the CBC stream functions against published vectors and against
 * OpenSSL, which acts as the oracle. Small helpers turn strings into streams, so that a case reads
 * as plain data in and data out. The oracle handles whole blocks, so tests with partial input
 * first fill the expected plaintext with zero bytes themselves. The remaining tests cover how the
 * length and start position are chosen and which exception each kind of bad input or failing
 * stream raises.
 */
#include "firmware/cipher/AES.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "foundation/BinUtils.h"

namespace {

template <typename T>
T FromHex(const std::string& Hex) {
  const std::string bytes = HexToStr(Hex);
  T result{};
  // The element size is multiplied in, so the check holds for arrays of bytes and of wider words
  // alike.
  EXPECT_EQ(bytes.size(), sizeof(typename T::value_type) * result.size()) << Hex;
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(result.data()));
  return result;
}

std::string ToHex(const TAESBuffer& B) {
  return StrToHex2(std::string(B.begin(), B.end()));
}

// AES-128-CBC of whole blocks by the library, no padding: the oracle.
std::string OracleCBC(bool Encrypt, const std::string& Data, const TAESKey128& Key,
                      const TAESBuffer& IV) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, Key.data(), IV.data(), Encrypt ? 1 : 0);
  // With padding left on, the library would add a whole block when encrypting and expect one when
  // decrypting, and its output could not be compared with the stream functions.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // One spare block, because the library may write more than it was given in a single call; the
  // real length is set from len + fin below.
  std::string out(Data.size() + 16, '\0');
  int len = 0;
  int fin = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                   reinterpret_cast<const unsigned char*>(Data.data()),
                   static_cast<int>(Data.size()));
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &fin);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(len + fin);
  return out;
}

std::string Encrypt(const std::string& Data, const TAESKey128& Key, const TAESBuffer& IV,
                    uint32_t Count = 0, std::streamoff Position = 0) {
  std::stringstream src(Data);
  // The position matters when Count is not 0; with Count 0 the cipher goes back to the start by
  // itself.
  src.seekg(Position);
  std::ostringstream dst;
  EncryptAESStreamCBC(src, Count, Key, IV, dst);
  return dst.str();
}

std::string Decrypt(const std::string& Data, const TAESKey128& Key, const TAESBuffer& IV) {
  std::stringstream src(Data);
  std::ostringstream dst;
  DecryptAESStreamCBC(src, 0, Key, IV, dst);
  return dst.str();
}

TEST(AES, StandardVectors) {
  const struct {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  } Cases[] = {
      // Appendix B and Appendix C.1 of the cipher's standard.
      {"2B96DC16D895EAC5D16AA9E46EF442DD", "3243F6A8885A308D313198A2E0370734",
       "3925841D02DC09FBDC118597196A0B32"},
      {"00CF3BA3E3CC6CC2887CA4115725F521", "00112233445566778899AABBCCDDEEFF",
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
  };
  for (const auto& c : Cases) {
    // The key and the plaintext are decoded afresh for each case, and the expected text is in
    // upper-case hex because ToHex is compared with it literally.
    const auto key = FromHex<TAESKey128>(c.Key);
    TAESExpandedKey128 enc;
    ExpandAESKeyForEncryption(key, enc);
    TAESBuffer out;
    EncryptAES(FromHex<TAESBuffer>(c.Plain), enc, out);
    EXPECT_EQ(ToHex(out), c.Cipher);

    TAESExpandedKey128 dec;
    ExpandAESKeyForDecryption(key, dec);
    DecryptAES(FromHex<TAESBuffer>(c.Cipher), dec, out);
    EXPECT_EQ(ToHex(out), c.Plain);

    // The in-place conversion gives the same schedule as the one-step form.
    ExpandAESKeyForDecryption(enc);
    // enc was an encryption schedule until the call above rewrote it, so this comparison has to
    // come after the last use of enc for encrypting.
    EXPECT_EQ(enc, dec);
  }
}

TEST(AES, KeyScheduleMatchesStandardExpansion) {
  // Appendix A.1: words 4 and 43 of the expansion of 2B7E1516...
  TAESExpandedKey128 enc;
  ExpandAESKeyForEncryption(FromHex<TAESKey128>("2B96DC16D895EAC5D16AA9E46EF442DD"), enc);
  // Words 0 to 3 are the key itself, so word 4 is the first derived one. Word 43 is the last, and
  // it depends on the rounds before it. The bytes A0 FA FE 17 read in little-endian order give
  // 0x17FEFAA0.
  EXPECT_EQ(enc[4], 0x17FEFAA0u);   // bytes A0 FA FE 17
  EXPECT_EQ(enc[43], 0xA60C63B6u);  // bytes B6 63 0C A6
}

TEST(AES, EqualsTheLibraryForRandomInputs) {
  // A fixed seed repeats the same inputs on each run, so the round number printed on a failure is
  // enough to find the case again.
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> blocks(1, 8);
  for (int round = 0; round < 200; ++round) {
    TAESKey128 key;
    TAESBuffer iv;
    for (auto& b : key) b = static_cast<uint8_t>(byte(rng));
    for (auto& b : iv) b = static_cast<uint8_t>(byte(rng));
    std::string data(16 * blocks(rng), '\0');
    for (auto& c : data) c = static_cast<char>(byte(rng));

    // One block, no chaining: the block functions themselves.
    TAESExpandedKey128 enc;
    TAESExpandedKey128 dec;
    ExpandAESKeyForEncryption(key, enc);
    ExpandAESKeyForDecryption(key, dec);
    TAESBuffer block;
    std::copy_n(data.begin(), 16, block.begin());
    TAESBuffer out;
    EncryptAES(block, enc, out);
    // A zero IV leaves the first block unchanged by the chaining XOR, so CBC over one block equals
    // the bare block cipher.
    ASSERT_EQ(std::string(out.begin(), out.end()), OracleCBC(true, data.substr(0, 16), key, {}));
    // block is overwritten with the decrypted bytes, which is why the next check compares it with
    // data and not with an earlier copy.
    DecryptAES(out, dec, block);
    ASSERT_EQ(std::string(block.begin(), block.end()), data.substr(0, 16));

    const std::string cipher = Encrypt(data, key, iv);
    ASSERT_EQ(cipher, OracleCBC(true, data, key, iv)) << round;
    ASSERT_EQ(Decrypt(cipher, key, iv), data) << round;

    // A partial last block is encrypted as if filled with zero bytes.
    const std::string part = data.substr(0, data.size() - 1 - byte(rng) % 15);
    std::string filled = part;
    // part lacks 1 to 15 bytes of whole blocks, so there is always something to fill: 32 bytes
    // less 8 leaves 24, and (24 + 15) / 16 * 16 gives 32 again.
    filled.resize((part.size() + 15) / 16 * 16, '\0');
    ASSERT_EQ(Encrypt(part, key, iv), OracleCBC(true, filled, key, iv)) << round;
  }
}

TEST(AES, StreamLengthAndPosition) {
  const TAESKey128 key = FromHex<TAESKey128>("00CF3BA3E3CC6CC2887CA4115725F521");
  const TAESBuffer iv = FromHex<TAESBuffer>("0F0E0D0C0B0A09080706050403020100");
  std::string data(50, '\0');
  // The letters repeat after 26, not 16, so the blocks differ from one another and a wrong start
  // position changes the result.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  const auto filled = [](std::string s) {
    s.resize((s.size() + 15) / 16 * 16, '\0');
    return s;
  };

  // Count 0 rewinds: the whole stream, whatever the position.
  EXPECT_EQ(Encrypt(data, key, iv, 0, 25), OracleCBC(true, filled(data), key, iv));
  // Count 20 at position 40 of 50: the last 10 bytes, one zero-filled block.
  EXPECT_EQ(Encrypt(data, key, iv, 20, 40), OracleCBC(true, filled(data.substr(40)), key, iv));
  // Count 5 at position 3: bytes 3 to 7.
  EXPECT_EQ(Encrypt(data, key, iv, 5, 3), OracleCBC(true, filled(data.substr(3, 5)), key, iv));

  // The sizes sit on both sides of the block boundaries: no input gives no block, 16 bytes get no
  // extra block, and 17 bytes start a second one.
  const struct {
    size_t In, Out;
  } Sizes[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
  for (const auto& s : Sizes) EXPECT_EQ(Encrypt(data.substr(0, s.In), key, iv).size(), s.Out);

  // Zero bytes count as whole blocks, so this is an empty result and not an error.
  EXPECT_EQ(Decrypt("", key, iv), "");
}

TEST(AES, DecryptionOfPartialBlocksFailsBeforeWriting) {
  const TAESKey128 key{};
  for (size_t size : {1u, 15u, 17u, 31u}) {
    std::stringstream src(std::string(size, 'x'));
    std::ostringstream dst;
    try {
      DecryptAESStreamCBC(src, 0, key, TAESBuffer{}, dst);
      // FAIL returns from the test at once, so sizes after the first failing one are not tried.
      FAIL() << size;
    } catch (const EAESError& e) {
      EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
    }
    // The length is checked before any output, so the destination must still be empty after the
    // exception.
    EXPECT_EQ(dst.str(), "") << size;
  }
}

// A stream whose reads stop short of the size it reports.
class TShortBuf : public std::stringbuf {
 public:
  TShortBuf(const std::string& S, std::streamsize Readable)
      : std::stringbuf(S, std::ios::in), FLeft(Readable) {}

 protected:
  // Limits bulk reads to FLeft bytes in total, however the caller splits them. Seeking is
  // inherited unchanged, so the stream still reports its full size.
  std::streamsize xsgetn(char* Buffer, std::streamsize Count) override {
    const std::streamsize n = std::stringbuf::xsgetn(Buffer, std::min(Count, FLeft));
    FLeft -= n;
    return n;
  }

 private:
  // Bytes that bulk reads may still deliver; it goes down with each read and is never refilled.
  std::streamsize FLeft;
};

TEST(AES, StreamErrors) {
  const TAESKey128 key{};
  {
    // The stream reports 32 bytes but yields 20: one whole block, then 4 bytes of the second.
    TShortBuf buf(std::string(32, 'x'), 20);
    std::istream src(&buf);
    std::ostringstream dst;
    try {
      EncryptAESStreamCBC(src, 0, key, TAESBuffer{}, dst);
      FAIL();
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
  {
    // A device that takes no byte.
    std::stringstream src(std::string(32, 'x'));
    std::ofstream dst("/dev/full", std::ios::binary);
    // An unopened stream would refuse the writes too and raise the same error, so the test must
    // first be sure that the device was opened.
    ASSERT_TRUE(dst.is_open());
    try {
      // 32 bytes can wait in the file stream's buffer, so the device's refusal may show only when
      // the stream is flushed.
      EncryptAESStreamCBC(src, 0, key, TAESBuffer{}, dst);
      FAIL();
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), "Stream write error");
    }
  }
}

}  // namespace

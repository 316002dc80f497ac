#pragma once
// The AES-128 block cipher and its CBC mode over streams.
//
// Words are taken from a block in little-endian order, and the tables are laid
// out for that order; the bytes in and out are those of the standard cipher.
// No state is kept: any number of threads may use these at once.

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

using TAESKey128 = std::array<uint8_t, 16>;
using TAESBuffer = std::array<uint8_t, 16>;
// Eleven round keys of four words.
using TAESExpandedKey128 = std::array<uint32_t, 44>;

// Raised with "Invalid buffer size for decryption".
class EAESError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream that gives fewer bytes than asked ("Stream read error") or takes
// fewer than given ("Stream write error").
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void ExpandAESKeyForEncryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey);
void EncryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf);

// Turns an encryption schedule into the decryption schedule in place.
void ExpandAESKeyForDecryption(TAESExpandedKey128& ExpandedKey);
void ExpandAESKeyForDecryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey);
void DecryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf);

// Count 0 takes the whole source from position 0; any other count takes at
// most Count bytes from the source's position. A last partial block is filled
// with zero bytes, so the output is always whole blocks.
void EncryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest);
void EncryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESExpandedKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest);
// The length is taken as for encryption; a length that is not whole blocks
// raises EAESError before anything is read. No padding is removed.
void DecryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest);
void DecryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESExpandedKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest);

/*
 * Encrypts and decrypts single 16-byte blocks with AES-128 and whole streams in CBC mode. Lookup
 * tables built at compile time merge byte substitution and column mixing, so a middle round is
 * four lookups and a round key for each word. A block is held as four words, one a column, with
 * row 0 in the lowest byte; tables, key schedule and load and store all rely on that order. The
 * key must be expanded before a block is processed, and the two directions need different
 * schedules of the same type. The stream functions that take a raw key expand it and pass on to
 * those that take a schedule.
 */
#include "firmware/cipher/AES.h"

#include <algorithm>
#include <cstring>

namespace {

// The tables are computed at compile time from the field arithmetic, so they
// cannot hold a mistyped entry.

constexpr uint8_t XTime(uint8_t X) {
  // Multiplies by 2 in the AES field: a bit shifted out at the top is folded back as 1Bh, so 80h
  // gives 1Bh and 40h simply 80h.
  return static_cast<uint8_t>((X << 1) ^ ((X & 0x80) ? 0x1B : 0));
}

constexpr uint8_t Mul(uint8_t A, uint8_t B) {
  uint8_t r = 0;
  while (B) {
    // Adds A for each set bit of B while A doubles. For B = 3 the result is A xor XTime(A).
    if (B & 1) r ^= A;
    A = XTime(A);
    B >>= 1;
  }
  return r;
}

constexpr uint8_t Rotl8(uint8_t X, int N) {
  return static_cast<uint8_t>((X << N) | (X >> (8 - N)));
}

constexpr std::array<uint8_t, 256> MakeSBox() {
  // Powers and logarithms of the generator 3 give the multiplicative inverse.
  std::array<uint8_t, 255> pow{};
  // log[0] keeps its initial 0 and means nothing, since zero has no logarithm; the box loop treats
  // x = 0 apart.
  std::array<uint8_t, 256> log{};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    pow[i] = p;
    log[p] = static_cast<uint8_t>(i);
    // Multiplies by 3, as p xor 2p. The 255 steps pass through every nonzero byte once, which
    // fills both tables.
    p = static_cast<uint8_t>(p ^ XTime(p));
  }
  std::array<uint8_t, 256> box{};
  for (int x = 0; x < 256; ++x) {
    // The inverse of 3^n is 3^(255-n). The remainder is needed for x = 1: its logarithm 0 would
    // give index 255, one past the end of pow, and becomes 0, so 1 is its own inverse.
    const uint8_t inv = x == 0 ? 0 : pow[(255 - log[x]) % 255];
    box[x] = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                  Rotl8(inv, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kS = MakeSBox();

constexpr std::array<uint8_t, 256> MakeInvSBox() {
  std::array<uint8_t, 256> box{};
  // The S-box is a permutation, so each entry is written exactly once.
  for (int x = 0; x < 256; ++x) box[kS[x]] = static_cast<uint8_t>(x);
  return box;
}

constexpr std::array<uint8_t, 256> kIS = MakeInvSBox();

constexpr uint32_t Pack(uint8_t B0, uint8_t B1, uint8_t B2, uint8_t B3) {
  return uint32_t{B0} | (uint32_t{B1} << 8) | (uint32_t{B2} << 16) | (uint32_t{B3} << 24);
}

// SubBytes and MixColumns of one byte in row 0; the other rows are the same
// word rotated by 8, 16 and 24 bits.
constexpr std::array<uint32_t, 256> MakeEncTable() {
  std::array<uint32_t, 256> t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kS[x];
    // The factors 2, 1, 1, 3 are what a row 0 byte adds to rows 0 to 3 of its column. For x = 0, s
    // is 63h and the word is A56363C6h.
    t[x] = Pack(Mul(s, 2), s, s, Mul(s, 3));
  }
  return t;
}

constexpr std::array<uint32_t, 256> MakeDecTable() {
  std::array<uint32_t, 256> t{};
  for (int x = 0; x < 256; ++x) {
    const uint8_t s = kIS[x];
    // The same layout for the way back: the inverse S-box first, then the factors 14, 9, 13, 11 of
    // the inverse column mixing.
    t[x] = Pack(Mul(s, 14), Mul(s, 9), Mul(s, 13), Mul(s, 11));
  }
  return t;
}

// Widens the entries to 32 bits, so a shift by 24 stays unsigned. A uint8_t would be promoted to
// int and could reach its sign bit.
constexpr std::array<uint32_t, 256> MakeWordBox(const std::array<uint8_t, 256>& Box) {
  std::array<uint32_t, 256> t{};
  for (int x = 0; x < 256; ++x) t[x] = Box[x];
  return t;
}

constexpr std::array<uint32_t, 10> MakeRCon() {
  std::array<uint32_t, 10> r{};
  uint8_t c = 1;
  for (auto& v : r) {
    // Successive doublings: 01h, 02h and so on to 80h, then 1Bh and 36h after the fold in XTime.
    v = c;
    c = XTime(c);
  }
  return r;
}

constexpr std::array<uint32_t, 256> kTe = MakeEncTable();
constexpr std::array<uint32_t, 256> kTd = MakeDecTable();
constexpr std::array<uint32_t, 256> kSBox = MakeWordBox(kS);
constexpr std::array<uint32_t, 256> kInvSBox = MakeWordBox(kIS);
constexpr std::array<uint32_t, 10> kRCon = MakeRCon();

// A change to the field arithmetic that spoils these entries stops the build.
static_assert(kS[0x00] == 0x63 && kS[0x53] == 0xED && kS[0xFF] == 0x16);
static_assert(kIS[0x63] == 0x00 && kRCon[9] == 0x36);

constexpr uint32_t Rotl(uint32_t X, int N) {
  // N must be 1 to 31, as 0 would shift by 32, which is undefined. The callers pass 8, 16 and 24.
  return (X << N) | (X >> (32 - N));
}

constexpr uint32_t B0(uint32_t X) {
  return X & 0xFF;
}
constexpr uint32_t B1(uint32_t X) {
  return (X >> 8) & 0xFF;
}
constexpr uint32_t B2(uint32_t X) {
  return (X >> 16) & 0xFF;
}
constexpr uint32_t B3(uint32_t X) {
  return X >> 24;
}

uint32_t LoadWord(const uint8_t* P) {
  // Goes byte by byte, so neither the host's byte order nor the alignment of P matters.
  return Pack(P[0], P[1], P[2], P[3]);
}

void StoreWord(uint32_t W, uint8_t* P) {
  P[0] = static_cast<uint8_t>(W);
  P[1] = static_cast<uint8_t>(W >> 8);
  P[2] = static_cast<uint8_t>(W >> 16);
  P[3] = static_cast<uint8_t>(W >> 24);
}

uint32_t SubWord(uint32_t W) {
  return kSBox[B0(W)] | (kSBox[B1(W)] << 8) | (kSBox[B2(W)] << 16) | (kSBox[B3(W)] << 24);
}

// InvMixColumns of one word: the decryption table of S[b] is the inverse
// mixing of b alone.
uint32_t InvMixWord(uint32_t W) {
  return kTd[kS[B0(W)]] ^ Rotl(kTd[kS[B1(W)]], 8) ^ Rotl(kTd[kS[B2(W)]], 16) ^
         Rotl(kTd[kS[B3(W)]], 24);
}

const char kReadError[] = "Stream read error";
const char kWriteError[] = "Stream write error";

// The number of bytes the stream operations take (see the header).
uint64_t StreamLength(std::istream& Source, uint32_t Count) {
  // A zero Count means the whole stream from its start, wherever it stood. Any other Count begins
  // at the current position and is cut to what is left: 100 asked at position 120 of 150 gives 30.
  if (Count == 0) Source.seekg(0, std::ios::beg);
  const std::streamoff pos = Source.tellg();
  Source.seekg(0, std::ios::end);
  const std::streamoff size = Source.tellg();
  // Puts the position back, since the caller reads on from here. The source must therefore be
  // seekable; a failed tellg or seekg raises below.
  Source.seekg(pos, std::ios::beg);
  if (pos < 0 || size < 0 || !Source) throw EStreamError(kReadError);
  const uint64_t rest = size > pos ? static_cast<uint64_t>(size - pos) : 0;
  return Count == 0 ? rest : std::min<uint64_t>(Count, rest);
}

void ReadBuffer(std::istream& Source, uint8_t* Buffer, size_t Size) {
  Source.read(reinterpret_cast<char*>(Buffer), static_cast<std::streamsize>(Size));
  // A short read is an error, because StreamLength has already promised these bytes.
  if (static_cast<size_t>(Source.gcount()) != Size) throw EStreamError(kReadError);
}

void WriteBuffer(std::ostream& Dest, const TAESBuffer& Buffer) {
  if (!Dest.write(reinterpret_cast<const char*>(Buffer.data()), Buffer.size()))
    throw EStreamError(kWriteError);
}

void FlushDest(std::ostream& Dest) {
  // Brings out write errors that buffering has held back until now.
  if (!Dest.flush()) throw EStreamError(kWriteError);
}

void XorBlock(TAESBuffer& Block, const TAESBuffer& With) {
  for (size_t i = 0; i < Block.size(); ++i) Block[i] ^= With[i];
}

}  // namespace

void ExpandAESKeyForEncryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey) {
  for (int i = 0; i < 4; ++i) ExpandedKey[i] = LoadWord(&Key[4 * i]);
  // Makes the 44 words of 11 round keys. Every fourth word gets the substitution and a round
  // constant, from kRCon[0] at i = 4 to kRCon[9] at i = 40.
  for (int i = 4; i < 44; ++i) {
    uint32_t temp = ExpandedKey[i - 1];
    // RotWord moves byte 1 into byte 0: a right rotation of a little-endian word.
    if (i % 4 == 0) temp = SubWord(Rotl(temp, 24)) ^ kRCon[i / 4 - 1];
    ExpandedKey[i] = ExpandedKey[i - 4] ^ temp;
  }
}

// Key must come from ExpandAESKeyForEncryption. The input is loaded whole before anything is
// stored, so InBuf and OutBuf may be the same buffer.
void EncryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf) {
  uint32_t s0 = LoadWord(&InBuf[0]) ^ Key[0];
  uint32_t s1 = LoadWord(&InBuf[4]) ^ Key[1];
  uint32_t s2 = LoadWord(&InBuf[8]) ^ Key[2];
  uint32_t s3 = LoadWord(&InBuf[12]) ^ Key[3];
  const uint32_t* rk = Key.data() + 4;
#pragma GCC unroll 9
  for (int round = 1; round < 10; ++round, rk += 4) {
    // Taking row 1 from the next column, row 2 from the one after and row 3 from the third does
    // the work of ShiftRows.
    const uint32_t t0 =
        kTe[B0(s0)] ^ Rotl(kTe[B1(s1)], 8) ^ Rotl(kTe[B2(s2)], 16) ^ Rotl(kTe[B3(s3)], 24) ^ rk[0];
    const uint32_t t1 =
        kTe[B0(s1)] ^ Rotl(kTe[B1(s2)], 8) ^ Rotl(kTe[B2(s3)], 16) ^ Rotl(kTe[B3(s0)], 24) ^ rk[1];
    const uint32_t t2 =
        kTe[B0(s2)] ^ Rotl(kTe[B1(s3)], 8) ^ Rotl(kTe[B2(s0)], 16) ^ Rotl(kTe[B3(s1)], 24) ^ rk[2];
    const uint32_t t3 =
        kTe[B0(s3)] ^ Rotl(kTe[B1(s0)], 8) ^ Rotl(kTe[B2(s1)], 16) ^ Rotl(kTe[B3(s2)], 24) ^ rk[3];
    // Replaced only after all four are computed, as each new word reads all four old ones.
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // Last round: SubBytes, ShiftRows, AddRoundKey.
  StoreWord(
      kSBox[B0(s0)] ^ (kSBox[B1(s1)] << 8) ^ (kSBox[B2(s2)] << 16) ^ (kSBox[B3(s3)] << 24) ^ rk[0],
      &OutBuf[0]);
  StoreWord(
      kSBox[B0(s1)] ^ (kSBox[B1(s2)] << 8) ^ (kSBox[B2(s3)] << 16) ^ (kSBox[B3(s0)] << 24) ^ rk[1],
      &OutBuf[4]);
  StoreWord(
      kSBox[B0(s2)] ^ (kSBox[B1(s3)] << 8) ^ (kSBox[B2(s0)] << 16) ^ (kSBox[B3(s1)] << 24) ^ rk[2],
      &OutBuf[8]);
  StoreWord(
      kSBox[B0(s3)] ^ (kSBox[B1(s0)] << 8) ^ (kSBox[B2(s1)] << 16) ^ (kSBox[B3(s2)] << 24) ^ rk[3],
      &OutBuf[12]);
}

void ExpandAESKeyForDecryption(TAESExpandedKey128& ExpandedKey) {
  // Round keys 0 and 10 stay as they are, because they are applied outside the mixing rounds. The
  // others must be inverse-mixed to match a round that adds its key after the mixing. Expects a
  // fresh encryption schedule, to be converted once.
  for (int i = 4; i < 40; ++i) ExpandedKey[i] = InvMixWord(ExpandedKey[i]);
}

void ExpandAESKeyForDecryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey) {
  ExpandAESKeyForEncryption(Key, ExpandedKey);
  ExpandAESKeyForDecryption(ExpandedKey);
}

// Key must be a decryption schedule; the compiler cannot tell it from the other, and a wrong one
// gives wrong bytes without an error. Round keys are used from the last, word 40, down to the
// first.
void DecryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf) {
  uint32_t s0 = LoadWord(&InBuf[0]) ^ Key[40];
  uint32_t s1 = LoadWord(&InBuf[4]) ^ Key[41];
  uint32_t s2 = LoadWord(&InBuf[8]) ^ Key[42];
  uint32_t s3 = LoadWord(&InBuf[12]) ^ Key[43];
  const uint32_t* rk = Key.data() + 36;
#pragma GCC unroll 9
  for (int round = 9; round > 0; --round, rk -= 4) {
    // Rows come from the columns in the opposite direction to EncryptAES, which undoes ShiftRows.
    const uint32_t t0 =
        kTd[B0(s0)] ^ Rotl(kTd[B1(s3)], 8) ^ Rotl(kTd[B2(s2)], 16) ^ Rotl(kTd[B3(s1)], 24) ^ rk[0];
    const uint32_t t1 =
        kTd[B0(s1)] ^ Rotl(kTd[B1(s0)], 8) ^ Rotl(kTd[B2(s3)], 16) ^ Rotl(kTd[B3(s2)], 24) ^ rk[1];
    const uint32_t t2 =
        kTd[B0(s2)] ^ Rotl(kTd[B1(s1)], 8) ^ Rotl(kTd[B2(s0)], 16) ^ Rotl(kTd[B3(s3)], 24) ^ rk[2];
    const uint32_t t3 =
        kTd[B0(s3)] ^ Rotl(kTd[B1(s2)], 8) ^ Rotl(kTd[B2(s1)], 16) ^ Rotl(kTd[B3(s0)], 24) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // rk now points at round key 0.
  StoreWord(kInvSBox[B0(s0)] ^ (kInvSBox[B1(s3)] << 8) ^ (kInvSBox[B2(s2)] << 16) ^
                (kInvSBox[B3(s1)] << 24) ^ rk[0],
            &OutBuf[0]);
  StoreWord(kInvSBox[B0(s1)] ^ (kInvSBox[B1(s0)] << 8) ^ (kInvSBox[B2(s3)] << 16) ^
                (kInvSBox[B3(s2)] << 24) ^ rk[1],
            &OutBuf[4]);
  StoreWord(kInvSBox[B0(s2)] ^ (kInvSBox[B1(s1)] << 8) ^ (kInvSBox[B2(s0)] << 16) ^
                (kInvSBox[B3(s3)] << 24) ^ rk[2],
            &OutBuf[8]);
  StoreWord(kInvSBox[B0(s3)] ^ (kInvSBox[B1(s2)] << 8) ^ (kInvSBox[B2(s1)] << 16) ^
                (kInvSBox[B3(s0)] << 24) ^ rk[3],
            &OutBuf[12]);
}

void EncryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest) {
  TAESExpandedKey128 expanded;
  ExpandAESKeyForEncryption(Key, expanded);
  EncryptAESStreamCBC(Source, Count, expanded, InitVector, Dest);
}

void EncryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESExpandedKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest) {
  uint64_t left = StreamLength(Source, Count);
  if (left == 0) return;
  TAESBuffer chain = InitVector;
  TAESBuffer block;
  while (left >= block.size()) {
    ReadBuffer(Source, block.data(), block.size());
    XorBlock(block, chain);
    // The ciphertext goes straight into chain, which is both the block to write and the value
    // mixed into the next one.
    EncryptAES(block, Key, chain);
    WriteBuffer(Dest, chain);
    left -= block.size();
  }
  if (left > 0) {
    // A partial last block is filled up with zeros, and the true length is not recorded: 20 bytes
    // become 32, and decryption returns 32 with 12 zeros at the end. A length that is a multiple
    // of 16 gets no extra block.
    block.fill(0);
    ReadBuffer(Source, block.data(), static_cast<size_t>(left));
    XorBlock(block, chain);
    EncryptAES(block, Key, chain);
    WriteBuffer(Dest, chain);
  }
  FlushDest(Dest);
}

void DecryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest) {
  TAESExpandedKey128 expanded;
  ExpandAESKeyForDecryption(Key, expanded);
  DecryptAESStreamCBC(Source, Count, expanded, InitVector, Dest);
}

void DecryptAESStreamCBC(std::istream& Source, uint32_t Count, const TAESExpandedKey128& Key,
                         const TAESBuffer& InitVector, std::ostream& Dest) {
  uint64_t left = StreamLength(Source, Count);
  if (left == 0) return;
  // Checked before the first write, so a bad length leaves Dest untouched.
  if (left % 16 != 0) throw EAESError("Invalid buffer size for decryption");
  TAESBuffer chain = InitVector;
  TAESBuffer cipher;
  TAESBuffer plain;
  for (; left > 0; left -= cipher.size()) {
    ReadBuffer(Source, cipher.data(), cipher.size());
    DecryptAES(cipher, Key, plain);
    XorBlock(plain, chain);
    WriteBuffer(Dest, plain);
    // The next block needs this ciphertext, not the plaintext, so it is kept in a buffer of its
    // own until the xor is done.
    chain = cipher;
  }
  FlushDest(Dest);
}

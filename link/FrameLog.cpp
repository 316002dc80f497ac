/*
 * Works out which bytes of a protocol dump must not be readable in the log and writes them as
 * "**". A caller's function marks the secret data bytes of a command or answer; the frame masks
 * shift those marks to wire positions and extend them to the check bytes. Masks run parallel to
 * the bytes they describe, one flag per byte. The hex variants first turn text into bytes, mask
 * them frame by frame, then write the result back over the same text.
 */
#include "link/FrameLog.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/com/Guid.h"

TByteMask Frame1Mask(std::string_view Frame, bool Plain, const TDataMaskFn& DataMask) {
  TByteMask mask(Frame.size(), false);
  // The data starts after LEN in plain mode and after STX and LEN otherwise, so LEN is always the
  // byte just before it.
  size_t start = Plain ? 1 : 2;
  if (Frame.size() <= start) return mask;
  size_t len = static_cast<uint8_t>(Frame[start - 1]);
  // A cut-off frame may announce more data than it holds: LEN 10 with 6 bytes left gives 6, which
  // keeps the mask writes inside the frame.
  size_t avail = std::min(len, Frame.size() - start);
  TByteMask data = DataMask(Frame.substr(start, avail));
  for (size_t i = 0; i < data.size(); ++i) mask[start + i] = data[i];
  // The checksum depends on the hidden bytes and would give a hint of them. Its place comes from
  // the announced length, so a truncated frame has none to hide.
  if (!Plain && MaskHasSecret(data) && start + len < Frame.size()) mask[start + len] = true;
  return mask;
}

TByteMask Frame2Mask(std::string_view Wire, const TDataMaskFn& DataMask) {
  TByteMask mask(Wire.size(), false);
  size_t pos = Wire.find('\x8F');
  // Whatever precedes the start byte may be the tail of an earlier answer, so the stray-byte rule
  // applies to it.
  TByteMask stray =
      StrayBytesMask(Wire.substr(0, pos == std::string_view::npos ? Wire.size() : pos));
  std::copy(stray.begin(), stray.end(), mask.begin());
  if (pos == std::string_view::npos) return mask;
  // Unescape, keeping for each logical byte the wire positions it came from;
  // a frame without escapes (most are) is its own body.
  std::string_view body = Wire.substr(pos + 1);
  std::string unescaped;
  std::vector<std::pair<size_t, size_t>> where;  // first wire position, count
  if (body.find('\x9F') != std::string_view::npos) {
    for (size_t i = pos + 1; i < Wire.size(); ++i) {
      auto b = static_cast<uint8_t>(Wire[i]);
      if (b == 0x9F && i + 1 < Wire.size()) {
        auto n = static_cast<uint8_t>(Wire[i + 1]);
        // The pair 9F 81 stands for 8F and 9F 83 for 9F. Both wire bytes belong to one logical
        // byte and must be hidden together, since the second alone reveals the value.
        unescaped += static_cast<char>(n == 0x81 ? 0x8F : n == 0x83 ? 0x9F : n);
        where.emplace_back(i, 2);
        ++i;
      } else {
        unescaped += static_cast<char>(b);
        where.emplace_back(i, 1);
      }
    }
    body = unescaped;
  }
  if (body.size() < 4) return mask;
  size_t len =
      static_cast<uint8_t>(body[0]) | (static_cast<size_t>(static_cast<uint8_t>(body[1])) << 8);
  // LEN also counts the two FRAME bytes: LEN 7 means 5 data bytes, at logical offsets 4 to 8, with
  // the CRC at 9 and 10.
  size_t dataLen = len >= 2 ? len - 2 : 0;
  size_t avail = std::min(dataLen, body.size() - 4);
  TByteMask data = DataMask(body.substr(4, avail));
  if (!MaskHasSecret(data)) return mask;
  // Takes an offset in the unescaped body. With no escapes the wire position is just past the
  // start byte plus that offset; otherwise the recorded positions are used.
  auto hide = [&](size_t logical) {
    if (where.empty()) {
      mask[pos + 1 + logical] = true;
      return;
    }
    for (size_t k = 0; k < where[logical].second; ++k) mask[where[logical].first + k] = true;
  };
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i]) hide(4 + i);
  if (MaskHasSecret(data))
    for (size_t i = 4 + dataLen; i < 6 + dataLen && i < body.size(); ++i) hide(i);
  return mask;
}

void WriteMaskedData(const TLogger& Logger, const std::string& Prefix, std::string_view Data,
                     const TByteMask& Mask) {
  if (!TLogger::Enabled()) return;
  if (Data.empty()) {
    Logger.Debug(Prefix);
    return;
  }
  // The lines of one dump go to the file in one write.
  TLogBlock block;
  // Room for all lines up front: 45 bytes make 45 / 20 + 1 = 3 lines.
  block.Reserve((Data.size() / 20 + 1) * (110 + Logger.Name().size() + Prefix.size()));
  for (size_t i = 0; i < Data.size(); i += 20) {
    size_t n = std::min<size_t>(20, Data.size() - i);
    std::string& line = block.Begin(TLogFile::kDebugTag, Logger.Name());
    line += Prefix;
    // The row offset goes along because the mask covers the whole dump, not only this row.
    AppendMaskedHex(line, Data.substr(i, n), Mask, i);
  }
  ::Logger()->WriteBlock(block);
}

namespace {

// How many bytes after an answer head may be secret.
int SecretRun(uint8_t code) {
  if (code == 0x69) return 4;   // fiscalisation parameters: the password
  if (code == 0x1F) return 40;  // a table value: may be from the password table
  return 0;
}

}  // namespace

bool TStrayByteFilter::Hide(uint8_t B) {
  if (FLeft > 0) {
    // Hidden bytes are never remembered as a possible answer code, so a new head can only begin
    // after the run has ended.
    --FLeft;
    FHavePrev = false;
    return true;
  }
  // The head itself stays visible and the run starts with the next byte: of 69 00 11 22 33 44 55,
  // the bytes 11 to 44 are hidden and 55 is shown.
  if (FHavePrev && B == 0 && SecretRun(FPrev) > 0) FLeft = SecretRun(FPrev);
  FPrev = B;
  FHavePrev = true;
  return false;
}

TByteMask StrayBytesMask(std::string_view Bytes) {
  TStrayByteFilter filter;
  TByteMask mask;
  mask.reserve(Bytes.size());
  for (char c : Bytes) mask.push_back(filter.Hide(static_cast<uint8_t>(c)));
  return mask;
}

namespace {

// The bytes of a hex text and where each pair stands in it; "**" reads as 0.
struct THexPairs {
  std::string Bytes;
  std::vector<size_t> At;
};

THexPairs ReadPairs(std::string_view Text) {
  THexPairs pairs;
  for (size_t i = 0; i + 1 < Text.size();) {
    const int high = velkor::com::HexDigit(Text[i]);
    const int low = velkor::com::HexDigit(Text[i + 1]);
    // A pair hidden earlier still takes up one byte, otherwise the lengths and offsets of the rest
    // of the frame would shift.
    const bool hidden = Text[i] == '*' && Text[i + 1] == '*';
    if ((high < 0 || low < 0) && !hidden) {
      // Moves on by one character only, so blanks and bars of any width between pairs are passed
      // over.
      ++i;
      continue;
    }
    pairs.Bytes += static_cast<char>(hidden ? 0 : high * 16 + low);
    pairs.At.push_back(i);
    i += 2;
  }
  return pairs;
}

std::string HidePairs(std::string_view Text, const THexPairs& Pairs, const TByteMask& Mask) {
  std::string out(Text);
  // Each replacement is as long as the pair it covers, so the recorded positions stay valid
  // throughout.
  for (size_t k = 0; k < Mask.size() && k < Pairs.At.size(); ++k)
    if (Mask[k]) out.replace(Pairs.At[k], 2, "**");
  return out;
}

// The frames one after another, as a repeated read may have gathered them.
TByteMask FramesMask(std::string_view Raw, int32_t ProtocolType, bool Plain,
                     const TDataMaskFn& DataMask) {
  TByteMask mask(Raw.size(), false);
  auto put = [&](size_t At, const TByteMask& Part) {
    for (size_t i = 0; i < Part.size(); ++i) mask[At + i] = Part[i];
  };
  if (ProtocolType == 1) {
    // 8Fh starts a frame and is escaped inside one.
    for (size_t at = 0; at < Raw.size();) {
      // The search starts one past the current position, so each round advances even when it
      // stands on a start byte.
      size_t next = Raw.find('\x8F', at + 1);
      if (next == std::string_view::npos) next = Raw.size();
      put(at, Frame2Mask(Raw.substr(at, next - at), DataMask));
      at = next;
    }
  } else if (Plain) {
    put(0, Frame1Mask(Raw, true, DataMask));
  } else {
    constexpr char kSTX = 0x02;
    for (size_t at = 0; at + 1 < Raw.size();) {
      if (Raw[at] != kSTX) {
        ++at;
        continue;
      }
      // STX, LEN and the checksum add 3 to the data length: LEN 5 takes 8 bytes. A last frame that
      // was cut off takes what is left.
      const size_t length =
          std::min<size_t>(static_cast<uint8_t>(Raw[at + 1]) + 3u, Raw.size() - at);
      put(at, Frame1Mask(Raw.substr(at, length), false, DataMask));
      at += length;
    }
  }
  return mask;
}

}  // namespace

std::string MaskedSentHex(std::string_view SentHex, int32_t ProtocolType, bool Plain) {
  const THexPairs sent = ReadPairs(SentHex);
  return HidePairs(SentHex, sent,
                   FramesMask(sent.Bytes, ProtocolType, Plain,
                              [](std::string_view d) { return CommandPasswordMask(d); }));
}

std::string MaskedReceivedHex(std::string_view SentHex, std::string_view ReceivedHex,
                              int32_t ProtocolType, bool Plain) {
  std::string command;
  // This pass only fetches the command; its mask is dropped. The first frame with data wins, and
  // its bytes are copied because the buffer behind them is temporary.
  FramesMask(ReadPairs(SentHex).Bytes, ProtocolType, Plain, [&](std::string_view d) {
    if (command.empty()) command = d;
    return TByteMask(d.size(), false);
  });
  const THexPairs received = ReadPairs(ReceivedHex);
  return HidePairs(ReceivedHex, received,
                   FramesMask(received.Bytes, ProtocolType, Plain,
                              [&](std::string_view d) { return AnswerPasswordMask(command, d); }));
}

/*
 * Turns picture rows and files into the units sent to the device, and computes the progress of
 * both transfers. CheckSDFileSize and ReadSDFile take their bounds from the same helper and
 * constant, so a size passed by one is within the other's limits. The functions keep no state.
 */
#include "settings/ServiceData.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/FileUtils.h"

namespace service {

std::string LineBytes(const std::vector<bool>& Dots) {
  const size_t width = std::min(Dots.size(), static_cast<size_t>(kMaxPictureWidth));
  // Rounded up to whole bytes: 10 dots take 2 bytes, and dots 0 and 9 alone give 01 02 in hex.
  std::string line((width + 7) / 8, '\0');
  for (size_t x = 0; x < width; ++x)
    if (Dots[x]) line[x / 8] = static_cast<char>(line[x / 8] | (1 << (x % 8)));
  return line;
}

int PictureProgress(int Row, int Height) {
  if (Height <= 1) return 100;
  return std::clamp(Row * 100 / (Height - 1), 0, 100);
}

namespace {

// Kinds other than loader and firmware have no lower bound, so an empty file passes for them.
uint64_t MinSDFileSize(int32_t FileType) {
  return FileType == kLoaderFile     ? kMinLoaderSize
         : FileType == kFirmwareFile ? kMinFirmwareSize
                                     : 0;
}

// Block numbers wrap past two bytes and would overwrite the first blocks.
constexpr uint64_t kMaxSDFileSize = kMaxSDBlocks * kSDBlockSize;

}  // namespace

void CheckSDFileSize(int32_t FileType, uint64_t Size) {
  if (Size < MinSDFileSize(FileType) || Size > kMaxSDFileSize)
    throw std::runtime_error("Invalid file size");
}

std::string ReadSDFile(const std::string& FileName, int32_t FileType) {
  std::string data;
  if (!ReadRegularFile(FileName, MinSDFileSize(FileType), kMaxSDFileSize, data))
    throw std::runtime_error("Invalid file size");
  return data;
}

std::vector<std::string> SDBlocks(const std::string& Data) {
  std::vector<std::string> blocks;
  // Rounded up: 300 bytes make 3 blocks, the last of 44 bytes; empty data makes none.
  blocks.reserve((Data.size() + kSDBlockSize - 1) / kSDBlockSize);
  for (size_t at = 0; at < Data.size(); at += kSDBlockSize)
    blocks.push_back(Data.substr(at, kSDBlockSize));
  return blocks;
}

int SDProgress(uint64_t Sent, uint64_t Size) {
  if (Size == 0) return 100;
  // With Size 200, Sent 99 gives 50. Sent equal to Size would pass 100, hence the limit.
  return static_cast<int>(std::min<uint64_t>(100, (Sent + 1) * 100 / Size));
}

}  // namespace service

#pragma once
// What the service dialog sends to the device, apart from the dialog: the
// bytes of one picture line and the SD-card blocks of a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace service {

// The device's graphics memory: dots a line and lines.
inline constexpr int kMaxPictureWidth = 320;
inline constexpr int kMaxPictureHeight = 200;

// The line bytes of a row of dots (true: a printed dot): its first
// kMaxPictureWidth dots, eight a byte from the left, the leftmost dot of a
// byte in bit 0; the bits past the last dot are clear.
std::string LineBytes(const std::vector<bool>& Dots);
// The progress 0..100 after line Row of Height lines; a one-line picture is
// done at once.
int PictureProgress(int Row, int Height);

// SD-card files: 128-byte blocks with two-byte numbers.
inline constexpr size_t kSDBlockSize = 128;
inline constexpr size_t kMaxSDBlocks = 0x10000;
inline constexpr int32_t kLoaderFile = 0;
inline constexpr int32_t kFirmwareFile = 1;
inline constexpr uint64_t kMinLoaderSize = 0x7000;
inline constexpr uint64_t kMinFirmwareSize = 0x78000;

// Raises "Invalid file size" for a file the device cannot take: a loader or
// firmware image shorter than its kind, or one whose block numbers would
// run past two bytes.
void CheckSDFileSize(int32_t FileType, uint64_t Size);
// The whole regular file FileName as CheckSDFileSize takes it: refused (a
// FIFO, a device, a folder; a size outside the bounds) before a byte is read,
// and again for a file that grew meanwhile.
std::string ReadSDFile(const std::string& FileName, int32_t FileType);
// The file's blocks in order, the last one holding the rest.
std::vector<std::string> SDBlocks(const std::string& Data);
// The progress after Sent of Size bytes: the whole part of
// (Sent + 1) / Size * 100, at most 100.
int SDProgress(uint64_t Sent, uint64_t Size);

}  // namespace service

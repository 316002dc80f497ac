#pragma once
// Pictures as the device's graphics memory takes them: rows of dots packed
// eight a byte, the leftmost dot of each byte in its lowest bit, a dot only
// where the pixel is pure black (red, green and blue 0); and the picture
// page's two black-and-white conversions. No widgets, no driver.

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace untPictureRows {

// Bytes of a row of the extended graphics buffer (320 dots) and of the
// 512-dot buffer.
inline constexpr int kRowBytes = 40;
inline constexpr int kRowBytes512 = 64;

// Steps done of Total.
using TProgress = std::function<void(int Done, int Total)>;

// The dot rows of one picture (its colours; alpha is not looked at).
class TPictureRows {
 public:
  explicit TPictureRows(const QImage& Picture);

  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  // Row Y in Bytes bytes; the dots at or past the picture's width are clear.
  std::string Row(int Y, int Bytes) const;
  // Bytes, or the bytes the width needs (width / 8 rounded up) when fewer.
  int FittedBytes(int Bytes) const;
  // Rows First … First + Count − 1 of Bytes bytes each, one after another.
  std::string Rows(int First, int Count, int Bytes) const;

 private:
  // Flags: room for the row's dots, reused from row to row.
  void PackRow(int Y, int Bytes, char* Out, std::vector<uint8_t>& Flags) const;

  QImage FImage;  // 32 bits a pixel
};

// Rows of RowBytes that one command carries when Overhead bytes of the
// longest command go to the command itself; at least one, so a loading loop
// always advances.
int RowsPerCommand(int MaxCmdLength, int Overhead, int RowBytes);

// The picture in a file (BMP or any other format Qt reads, told by its
// content), opened as OpenedPicture lays it; raises std::runtime_error
// "Не удалось загрузить картинку из файла "<name>": <reason>" when the file
// holds none.
QImage ReadPictureFile(const std::string& FileName);

// A picture as a file gives it, laid over white where it has transparency
// (only opaque black stays black, as the driver reads picture files), 32
// bits a pixel.
QImage OpenedPicture(const QImage& Picture);

// Threshold at the mean brightness R² + G² + B²: a pixel darker than the
// mean turns black, any other white; one bit a pixel (Format_Mono). The
// progress counts the picture's columns.
QImage Monochrome1(const QImage& Picture, const TProgress& Progress = {});
// Local contrast: inside the picture a pixel turns black when the sum of
// R + G + B over its eight neighbours is above eight times its own, white
// otherwise; the last column and the last row turn white; the first column
// and the first row keep their colour, black only where it was pure black.
// Every decision is taken from the colours before the step. One bit a pixel
// (Format_Mono); the progress counts two passes over the columns.
QImage Monochrome2(const QImage& Picture, const TProgress& Progress = {});

}  // namespace untPictureRows

#pragma once
// Picture files for the graphics road. The format is told by the content,
// never by the file's extension; the size is read from the headers before
// anything is decoded, so a picture that is too large is refused without
// allocating its pixels; the pixels land in a TPicture laid over white.
//
// Every failure raises std::runtime_error. The data functions say what is
// wrong with the data; LoadPictureFile also names the file.

#include <cstddef>
#include <functional>
#include <string>

#include "foundation/Picture.h"

enum class TPictureFormat {
  pfUnknown,
  pfBMP,
  pfPNG,
  pfJPEG,
  pfGIF,
  pfTGA,
  pfPNM,
  pfTIFF,
  pfICO,
  pfWMF,
  pfEMF
};

// The format by its magic bytes (TGA, which has none, by its header's
// plausibility, tried last). Empty data is pfUnknown.
TPictureFormat DetectPictureFormat(const std::string& Data);

// Width and height from the headers only, without decoding the pixels.
// Empty data holds no picture: 0 x 0. Raises on data that is no readable
// picture: unknown format, WMF or EMF (recognised, not supported), a broken
// header. A size beyond the int range reads as INT_MAX.
void ReadPictureSize(const std::string& Data, int& Width, int& Height);

// Decodes the picture (a GIF's first frame, an icon's largest image) into
// Picture: RGB laid over white, so a pixel is pure black only when it is
// opaque black. Refuses, before decoding, a picture wider than MaxWidth or
// higher than MaxHeight. Empty data gives an empty picture. Picture is left
// as it was when anything fails.
void DecodePicture(const std::string& Data, TPicture& Picture, int MaxWidth, int MaxHeight);

// Called with the size read from the headers, before the pixels are decoded;
// raises to refuse the picture (its exception reaches the caller as it is).
using TPictureSizeCheck = std::function<void(int Width, int Height)>;

// The largest picture file read.
constexpr size_t kMaxPictureFileSize = 16 << 20;

// Reads the file (the UTF-8 name reaches the file system as it is) and
// decodes it as DecodePicture does. Only a regular file is read, and none
// larger than kMaxPictureFileSize; the size is read from the first bytes and
// judged (CheckSize, then MaxWidth and MaxHeight) before the rest is read.
// Every failure of the file or its data raises std::runtime_error whose text
// names the file. An empty file holds no picture: Picture becomes empty.
void LoadPictureFile(const std::string& FileName, TPicture& Picture, int MaxWidth, int MaxHeight,
                     const TPictureSizeCheck& CheckSize = {});

#include "foundation/PictureFile.h"

#include <fmt/format.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/FileUtils.h"

// stb's decoders are compiled here, private to this unit, for the formats we
// read through it and no others (PNG goes to libpng).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using TByteView = std::string_view;

// Enough for the size of every format whose header lies at its start.
constexpr size_t kPictureHeadSize = 64 << 10;

[[noreturn]] void Fail(const std::string& Reason) {
  throw std::runtime_error(Reason);
}

[[noreturn]] void FailCorrupt(const char* Format, const std::string& Detail = {}) {
  Fail(Detail.empty() ? fmt::format("повреждённые данные картинки {}", Format)
                      : fmt::format("повреждённые данные картинки {} ({})", Format, Detail));
}

// The decoders' own texts may carry bytes of the file (a chunk or marker
// named by its type bytes): anything but printable ASCII goes as
// \xNN, so that no file breaks a log line.
std::string Printable(const char* Text) {
  std::string out;
  for (const char* p = Text ? Text : ""; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      out += fmt::format("\\x{:02X}", c);
  }
  return out;
}

bool HasAt(TByteView Data, size_t At, TByteView Magic) {
  return Data.size() >= At && Data.size() - At >= Magic.size() &&
         Data.substr(At, Magic.size()) == Magic;
}

// Callers check the bounds first.
uint32_t Le16(TByteView Data, size_t At) {
  return static_cast<uint8_t>(Data[At]) | static_cast<uint32_t>(static_cast<uint8_t>(Data[At + 1]))
                                              << 8;
}
uint32_t Le32(TByteView Data, size_t At) {
  return Le16(Data, At) | Le16(Data, At + 2) << 16;
}
uint32_t Be32(TByteView Data, size_t At) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(Data[At + i]);
  return v;
}

int ClampToInt(uint64_t Value) {
  return Value > INT_MAX ? INT_MAX : static_cast<int>(Value);
}

const char* FormatName(TPictureFormat Format) {
  switch (Format) {
    case TPictureFormat::pfBMP:
      return "BMP";
    case TPictureFormat::pfPNG:
      return "PNG";
    case TPictureFormat::pfJPEG:
      return "JPEG";
    case TPictureFormat::pfGIF:
      return "GIF";
    case TPictureFormat::pfTGA:
      return "TGA";
    case TPictureFormat::pfPNM:
      return "PNM";
    case TPictureFormat::pfTIFF:
      return "TIFF";
    case TPictureFormat::pfICO:
      return "ICO";
    case TPictureFormat::pfWMF:
      return "WMF";
    case TPictureFormat::pfEMF:
      return "EMF";
    case TPictureFormat::pfUnknown:
      break;
  }
  return "?";
}

constexpr TByteView PngSignature("\x89PNG\r\n\x1a\n", 8);

// Lays a colour with straight alpha over white; only opaque black stays black.
uint32_t OverWhite(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  auto mix = [A](uint32_t c) { return (A * c + (255 - A) * 255 + 127) / 255; };
  return mix(R) << 16 | mix(G) << 8 | mix(B);
}

void CheckLimits(int Width, int Height, int MaxWidth, int MaxHeight) {
  if (Width > MaxWidth || Height > MaxHeight)
    Fail(fmt::format("картинка {}x{} больше допустимой {}x{}", Width, Height, MaxWidth, MaxHeight));
}

// ---- PNM -----------------------------------------------------------------

// Binary grey (P5) and colour (P6) maps, 8 or 16 bits a sample. Read here:
// stb's reader overflows on long numbers, swaps 16-bit samples and leaves
// the pixels of a short file unfilled.
struct TPnmHeader {
  int Width = 0;
  int Height = 0;
  uint32_t MaxValue = 0;
  int Channels = 1;
  size_t Pixels = 0;  // where the samples begin
};

TPnmHeader ParsePnm(TByteView Data) {
  TPnmHeader header;
  header.Channels = Data[1] == '6' ? 3 : 1;
  size_t pos = 2;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  auto number = [&]() -> uint32_t {
    for (;;) {
      while (pos < Data.size() && isSpace(Data[pos])) ++pos;
      if (pos >= Data.size() || Data[pos] != '#') break;
      while (pos < Data.size() && Data[pos] != '\n' && Data[pos] != '\r') ++pos;
    }
    if (pos >= Data.size() || Data[pos] < '0' || Data[pos] > '9') FailCorrupt("PNM", "заголовок");
    uint64_t value = 0;
    for (; pos < Data.size() && Data[pos] >= '0' && Data[pos] <= '9'; ++pos) {
      value = value * 10 + static_cast<uint32_t>(Data[pos] - '0');
      if (value > INT_MAX) FailCorrupt("PNM", "число в заголовке");
    }
    return static_cast<uint32_t>(value);
  };
  header.Width = static_cast<int>(number());
  header.Height = static_cast<int>(number());
  header.MaxValue = number();
  // One whitespace character ends the header.
  if (pos >= Data.size() || !isSpace(Data[pos])) FailCorrupt("PNM", "заголовок");
  header.Pixels = pos + 1;
  if (header.MaxValue == 0 || header.MaxValue > 65535) FailCorrupt("PNM", "наибольшее значение");
  return header;
}

void DecodePnm(TByteView Data, TPicture& Picture) {
  const TPnmHeader header = ParsePnm(Data);
  const uint64_t bytes = header.MaxValue > 255 ? 2 : 1;
  const uint64_t pixelBytes = bytes * static_cast<uint64_t>(header.Channels);
  const uint64_t count = static_cast<uint64_t>(header.Width) * static_cast<uint64_t>(header.Height);
  if (count > (Data.size() - header.Pixels) / pixelBytes) FailCorrupt("PNM", "данные обрываются");
  size_t at = header.Pixels;
  auto sample = [&] {
    uint32_t v = static_cast<uint8_t>(Data[at++]);
    if (bytes == 2) v = v << 8 | static_cast<uint8_t>(Data[at++]);
    // Scaled to 8 bits so that only 0 is black and only the largest value white.
    v = std::min(v, header.MaxValue);
    return v == 0 ? 0 : std::max<uint32_t>(1, (v * 255 + header.MaxValue / 2) / header.MaxValue);
  };
  Picture.SetSize(header.Width, header.Height);
  for (int y = 0; y < header.Height; ++y)
    for (int x = 0; x < header.Width; ++x) {
      const uint32_t r = sample();
      const uint32_t g = header.Channels == 3 ? sample() : r;
      const uint32_t b = header.Channels == 3 ? sample() : r;
      Picture.SetPixel(x, y, r << 16 | g << 8 | b);
    }
}

// ---- stb formats -------------------------------------------------------

int StbLength(TByteView Data, const char* Format) {
  if (Data.size() > INT_MAX) FailCorrupt(Format, "слишком длинные данные");
  return static_cast<int>(Data.size());
}

const stbi_uc* StbBytes(TByteView Data) {
  return reinterpret_cast<const stbi_uc*>(Data.data());
}

bool IsTga(TByteView Data) {
  if (Data.size() > INT_MAX) return false;
  stbi__context s;
  stbi__start_mem(&s, StbBytes(Data), static_cast<int>(Data.size()));
  return stbi__tga_test(&s) != 0;
}

// stb writes past its Huffman size table when a table declares more than 256
// codes, and decodes a scan that names a table never defined with memory it
// never filled. The markers are walked here as stb walks them (stray bytes and
// the scans' data skipped) and every such table and scan refused before stb
// reads them.
void CheckJpegTables(TByteView Data) {
  auto at = [&](uint64_t i) -> uint32_t {
    return i < Data.size() ? static_cast<uint8_t>(Data[i]) : 0;
  };
  bool defined[2][4] = {};  // DC and AC tables 0 to 3
  bool progressive = false;
  uint64_t pos = 2;
  while (pos < Data.size()) {
    if (at(pos++) != 0xFF) continue;
    while (pos < Data.size() && at(pos) == 0xFF) ++pos;
    const uint32_t marker = at(pos++);
    // Markers without a length: stuffing, restarts, TEM, SOI; EOI ends the image.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) break;
    const uint64_t length = at(pos) << 8 | at(pos + 1);
    if (marker == 0xC4) {
      int64_t left = static_cast<int64_t>(length) - 2;
      for (uint64_t table = pos + 2; left > 0 && table < Data.size();) {
        const uint32_t kind = at(table) >> 4, number = at(table) & 15;
        if (kind <= 1 && number <= 3) defined[kind][number] = true;
        uint64_t codes = 0;
        for (uint64_t k = 1; k <= 16; ++k) codes += at(table + k);
        if (codes > 256) FailCorrupt("JPEG", "таблица Хаффмана");
        table += 17 + codes;
        left -= static_cast<int64_t>(17 + codes);
      }
    } else if (marker >= 0xC0 && marker <= 0xC2) {
      progressive = marker == 0xC2;
    } else if (marker == 0xDA) {
      // A progressive scan of the DC coefficients uses DC tables in its first
      // pass only, one of the others AC tables only; a sequential one both.
      const uint32_t components = at(pos + 2);
      const uint64_t spectrum = pos + 3 + 2 * static_cast<uint64_t>(components);
      const bool first = (at(spectrum + 2) >> 4) == 0;
      const bool dc = !progressive || (at(spectrum) == 0 && first);
      const bool ac = !progressive || at(spectrum) != 0;
      auto missing = [&](uint32_t Kind, uint32_t Number) {
        return Number > 3 || !defined[Kind][Number];
      };
      for (uint64_t k = 0; k < components; ++k) {
        const uint32_t tables = at(pos + 4 + 2 * k);
        if ((dc && missing(0, tables >> 4)) || (ac && missing(1, tables & 15)))
          FailCorrupt("JPEG", "таблица Хаффмана");
      }
    }
    pos += length;
  }
}

void StbSize(TByteView Data, const char* Format, int& Width, int& Height) {
  int comp = 0;
  if (!stbi_info_from_memory(StbBytes(Data), StbLength(Data, Format), &Width, &Height, &comp))
    FailCorrupt(Format, Printable(stbi_failure_reason()));
}

// The PNG size from its first chunk, which must be IHDR: the size check needs
// it before anything is decoded.
void PngSize(TByteView Data, int& Width, int& Height) {
  if (Data.size() < 24 || Be32(Data, 8) != 13 || !HasAt(Data, 12, "IHDR")) FailCorrupt("PNG");
  Width = ClampToInt(Be32(Data, 16));
  Height = ClampToInt(Be32(Data, 20));
}

// stb takes zero bytes past the end of its data for pixels, and leaves a
// buffer unfilled when a block read comes short: the data is fed through
// callbacks that note any read past the end, so a truncated file is refused
// instead of decoded with made-up pixels. stb refills its own buffer with
// reads of its size, which may come short at the end of the data; a read
// into any other buffer must be served whole.
struct TStbReader {
  TByteView Data;
  const stbi_uc* RefillBuffer = nullptr;
  size_t Pos = 0;
  bool PastEnd = false;

  static int Read(void* User, char* Buffer, int Size) {
    auto& r = *static_cast<TStbReader*>(User);
    const size_t wanted = static_cast<size_t>(Size > 0 ? Size : 0);
    const size_t n = std::min(wanted, r.Data.size() - r.Pos);
    const bool refill = reinterpret_cast<const stbi_uc*>(Buffer) == r.RefillBuffer;
    if (refill ? n == 0 : n < wanted) r.PastEnd = true;
    std::copy_n(r.Data.data() + r.Pos, n, Buffer);
    r.Pos += n;
    return static_cast<int>(n);
  }
  static void Skip(void* User, int N) {
    auto& r = *static_cast<TStbReader*>(User);
    const size_t left = r.Data.size() - r.Pos;
    if (N < 0 || static_cast<size_t>(N) > left) {
      r.PastEnd = true;
      r.Pos = r.Data.size();
    } else {
      r.Pos += static_cast<size_t>(N);
    }
  }
  static int Eof(void* User) {
    auto& r = *static_cast<TStbReader*>(User);
    return r.Pos >= r.Data.size();
  }
};

void StbDecode(TByteView Data, TPictureFormat Type, int Width, int Height, TPicture& Picture) {
  const char* Format = FormatName(Type);
  StbLength(Data, Format);
  TStbReader reader{Data};
  stbi_io_callbacks io{&TStbReader::Read, &TStbReader::Skip, &TStbReader::Eof};
  // What stbi_load_from_callbacks does, with the context's buffer known.
  stbi__context s;
  reader.RefillBuffer = s.buffer_start;
  stbi__start_callbacks(&s, &io, &reader);
  int w = 0, h = 0, comp = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi__load_and_postprocess_8bit(&s, &w, &h, &comp, 4), &stbi_image_free);
  if (!pixels) FailCorrupt(Format, Printable(stbi_failure_reason()));
  if (reader.PastEnd) FailCorrupt(Format, "данные обрываются");
  if (w != Width || h != Height) FailCorrupt(Format, "размер не совпадает с заголовком");
  Picture.SetSize(w, h);
  const stbi_uc* p = pixels.get();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4) Picture.SetPixel(x, y, OverWhite(p[0], p[1], p[2], p[3]));
}

// ---- PNG -----------------------------------------------------------------

// libpng reads the data from memory and reports its errors to us, never to
// stderr; a read past the end of the data is an error, so a truncated file is
// refused instead of decoded with made-up pixels.
struct TPngSource {
  TByteView Data;
  size_t Pos = 0;
  char Error[256] = "";
};

void PngRead(png_structp Png, png_bytep Out, size_t Length) {
  auto& source = *static_cast<TPngSource*>(png_get_io_ptr(Png));
  if (Length > source.Data.size() - source.Pos) png_error(Png, "данные обрываются");
  std::memcpy(Out, source.Data.data() + source.Pos, Length);
  source.Pos += Length;
}

[[noreturn]] void PngError(png_structp Png, png_const_charp Message) {
  auto& source = *static_cast<TPngSource*>(png_get_error_ptr(Png));
  std::snprintf(source.Error, sizeof(source.Error), "%s", Message ? Message : "");
  png_longjmp(Png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Decodes into Width x Height 8-bit RGBA rows. libpng leaves by a long jump
// on an error: nothing with a destructor lives in this frame, the rows are
// the caller's.
bool PngDecodeRows(TPngSource& Source, uint32_t Width, uint32_t Height, png_bytepp Rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &Source, &PngError, &PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(Source.Error, sizeof(Source.Error), "нет памяти");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &Source, &PngRead);
  png_set_user_limits(png, Width, Height);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != Width || png_get_image_height(png, info) != Height)
    png_error(png, "размер не совпадает с заголовком");
  const int colorType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{Width} * 4) png_error(png, "формат точек");
  png_read_image(png, Rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void PngDecode(TByteView Data, int Width, int Height, TPicture& Picture) {
  const size_t w = static_cast<size_t>(Width);
  const size_t h = static_cast<size_t>(Height);
  std::vector<png_byte> pixels(w * h * 4);
  std::vector<png_bytep> rows(h);
  for (size_t y = 0; y < h; ++y) rows[y] = pixels.data() + y * w * 4;
  TPngSource source{Data};
  if (!PngDecodeRows(source, static_cast<uint32_t>(Width), static_cast<uint32_t>(Height),
                     rows.data()))
    FailCorrupt("PNG", Printable(source.Error));
  Picture.SetSize(Width, Height);
  const png_byte* p = pixels.data();
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x, p += 4)
      Picture.SetPixel(x, y, OverWhite(p[0], p[1], p[2], p[3]));
}

// ---- TIFF ----------------------------------------------------------------

// libtiff reads the data from memory and reports its errors and warnings to
// us, never to stderr.
class TTiffReader {
 public:
  explicit TTiffReader(TByteView AData) : FData(AData) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         &TIFFOpenOptionsFree);
    if (!options) Fail("нет памяти");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &OnError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &OnWarning, this);
    // No single buffer for one strip or tile beyond this, whatever is declared.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 64 << 20);
    FTiff = TIFFClientOpenExt("memory", "rm", this, &Read, &Write, &Seek, &Close, &Size, &Map,
                              &Unmap, options.get());
    if (!FTiff) Raise();
  }
  ~TTiffReader() {
    if (FTiff) TIFFClose(FTiff);
  }
  TTiffReader(const TTiffReader&) = delete;
  TTiffReader& operator=(const TTiffReader&) = delete;

  void GetSize(int& Width, int& Height) {
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(FTiff, TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(FTiff, TIFFTAG_IMAGELENGTH, &h))
      Raise();
    Width = ClampToInt(w);
    Height = ClampToInt(h);
  }

  void Decode(int Width, int Height, TPicture& Picture) {
    std::vector<uint32_t> raster(static_cast<size_t>(Width) * static_cast<size_t>(Height));
    if (!TIFFReadRGBAImageOriented(FTiff, static_cast<uint32_t>(Width),
                                   static_cast<uint32_t>(Height), raster.data(),
                                   ORIENTATION_TOPLEFT, 1))
      Raise();
    Picture.SetSize(Width, Height);
    const uint32_t* p = raster.data();
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x, ++p) {
        // libtiff gives premultiplied alpha: lay it over white as it is.
        const uint32_t a = TIFFGetA(*p);
        auto over = [a](uint32_t c) { return std::min<uint32_t>(255, c + 255 - a); };
        Picture.SetPixel(x, y,
                         over(TIFFGetR(*p)) << 16 | over(TIFFGetG(*p)) << 8 | over(TIFFGetB(*p)));
      }
  }

 private:
  [[noreturn]] void Raise() { FailCorrupt("TIFF", Printable(FError.c_str())); }

  static int OnError(TIFF*, void* User, const char*, const char* Format, va_list Args) {
    auto& r = *static_cast<TTiffReader*>(User);
    if (r.FError.empty()) {
      char text[256];
      std::vsnprintf(text, sizeof(text), Format, Args);
      r.FError = text;
    }
    return 1;
  }
  static int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  static tmsize_t Read(thandle_t Handle, void* Buffer, tmsize_t Size) {
    auto& r = *static_cast<TTiffReader*>(Handle);
    if (Size <= 0 || r.FPos >= r.FData.size()) return 0;
    const size_t n = std::min(static_cast<uint64_t>(Size), r.FData.size() - r.FPos);
    std::copy_n(r.FData.data() + r.FPos, n, static_cast<char*>(Buffer));
    r.FPos += n;
    return static_cast<tmsize_t>(n);
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t Seek(thandle_t Handle, toff_t Offset, int Whence) {
    auto& r = *static_cast<TTiffReader*>(Handle);
    const uint64_t base = Whence == SEEK_CUR ? r.FPos : Whence == SEEK_END ? r.FData.size() : 0;
    if (Whence == SEEK_SET) {
      r.FPos = Offset;
    } else {
      // A negative move arrives as its two's complement.
      const int64_t delta = static_cast<int64_t>(Offset);
      if (delta < 0 && static_cast<uint64_t>(-(delta + 1)) >= base) return static_cast<toff_t>(-1);
      r.FPos = base + static_cast<uint64_t>(delta);
    }
    return r.FPos;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t Handle) { return static_cast<TTiffReader*>(Handle)->FData.size(); }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  TByteView FData;
  uint64_t FPos = 0;
  std::string FError;
  TIFF* FTiff = nullptr;
};

// ---- ICO -----------------------------------------------------------------

// The largest image of an icon: a PNG, or a device-independent bitmap
// (BITMAPINFOHEADER with the height of the colour and mask bitmaps together).
struct TIcoImage {
  TByteView Data;
  bool Png = false;
  int Width = 0;
  int Height = 0;
};

TIcoImage ParseIco(TByteView Data) {
  if (Data.size() < 6 || Le16(Data, 0) != 0 || Le16(Data, 2) != 1) FailCorrupt("ICO");
  const uint32_t count = Le16(Data, 4);
  if (count == 0 || Data.size() < 6 + 16 * static_cast<uint64_t>(count))
    FailCorrupt("ICO", "оглавление");
  size_t best = 0;
  uint32_t bestArea = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 6 + 16 * static_cast<size_t>(i);
    const uint32_t w = static_cast<uint8_t>(Data[at]) ? static_cast<uint8_t>(Data[at]) : 256;
    const uint32_t h =
        static_cast<uint8_t>(Data[at + 1]) ? static_cast<uint8_t>(Data[at + 1]) : 256;
    if (w * h > bestArea) {
      bestArea = w * h;
      best = at;
    }
  }
  const uint64_t length = Le32(Data, best + 8);
  const uint64_t offset = Le32(Data, best + 12);
  if (offset > Data.size() || length > Data.size() - offset) FailCorrupt("ICO", "смещение образа");

  TIcoImage image;
  image.Data = Data.substr(offset, length);
  if (HasAt(image.Data, 0, PngSignature)) {
    image.Png = true;
    PngSize(image.Data, image.Width, image.Height);
    return image;
  }
  const TByteView dib = image.Data;
  if (dib.size() < 40 || Le32(dib, 0) < 40 || Le32(dib, 0) > dib.size())
    FailCorrupt("ICO", "заголовок образа");
  const int32_t w = static_cast<int32_t>(Le32(dib, 4));
  const int32_t h2 = static_cast<int32_t>(Le32(dib, 8));
  const uint32_t bits = Le16(dib, 14);
  if (w <= 0 || h2 < 2) FailCorrupt("ICO", "размер образа");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    FailCorrupt("ICO", fmt::format("{} бит на точку", bits));
  if (Le32(dib, 16) != 0) FailCorrupt("ICO", "сжатый образ");
  image.Width = w;
  image.Height = h2 / 2;
  return image;
}

void DecodeIcoBitmap(const TIcoImage& Image, TPicture& Picture) {
  const TByteView dib = Image.Data;
  const uint64_t w = static_cast<uint64_t>(Image.Width);
  const uint64_t h = static_cast<uint64_t>(Image.Height);
  const uint32_t bits = Le16(dib, 14);
  const uint64_t used = Le32(dib, 32);
  const uint64_t colors = bits <= 8 ? (used ? used : uint64_t{1} << bits) : 0;
  if (colors > (uint64_t{1} << bits) && bits <= 8) FailCorrupt("ICO", "палитра");
  const uint64_t palette = Le32(dib, 0);
  const uint64_t pixels = palette + colors * 4;
  const uint64_t xorStride = (w * bits + 31) / 32 * 4;
  const uint64_t andStride = (w + 31) / 32 * 4;
  if (pixels > dib.size() || h > (dib.size() - pixels) / (xorStride + andStride))
    FailCorrupt("ICO", "данные обрываются");
  const uint64_t mask = pixels + xorStride * h;

  auto byteAt = [&](uint64_t At) { return static_cast<uint8_t>(dib[At]); };
  bool alpha = false;
  if (bits == 32)
    for (uint64_t y = 0; y < h && !alpha; ++y)
      for (uint64_t x = 0; x < w && !alpha; ++x)
        alpha = byteAt(pixels + y * xorStride + x * 4 + 3) != 0;

  TPicture picture(Image.Width, Image.Height);
  for (uint64_t y = 0; y < h; ++y) {
    // Rows are stored bottom-up.
    const uint64_t row = pixels + (h - 1 - y) * xorStride;
    const uint64_t andRow = mask + (h - 1 - y) * andStride;
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t color = 0;
      uint32_t a = 255;
      if (bits <= 8) {
        const uint64_t bit = x * bits;
        const uint32_t index = (byteAt(row + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colors) FailCorrupt("ICO", "номер цвета вне палитры");
        const uint64_t at = palette + index * 4;
        color = Le32(dib, at) & 0xFFFFFF;
      } else {
        const uint64_t at = row + x * (bits / 8);
        color = static_cast<uint32_t>(byteAt(at)) | static_cast<uint32_t>(byteAt(at + 1)) << 8 |
                static_cast<uint32_t>(byteAt(at + 2)) << 16;
        if (alpha) a = byteAt(at + 3);
      }
      // Without an alpha channel the mask tells the transparent pixels.
      if (!alpha && (byteAt(andRow + x / 8) >> (7 - x % 8) & 1)) a = 0;
      picture.SetPixel(static_cast<int>(x), static_cast<int>(y),
                       OverWhite(color >> 16, color >> 8 & 0xFF, color & 0xFF, a));
    }
  }
  Picture = std::move(picture);
}

}  // namespace

TPictureFormat DetectPictureFormat(const std::string& Data) {
  using enum TPictureFormat;
  const TByteView d = Data;
  if (d.empty()) return pfUnknown;
  if (HasAt(d, 0, PngSignature)) return pfPNG;
  if (HasAt(d, 0, "\xFF\xD8")) return pfJPEG;
  if (HasAt(d, 0, "GIF87a") || HasAt(d, 0, "GIF89a")) return pfGIF;
  if (HasAt(d, 0, "BM")) return pfBMP;
  if (HasAt(d, 0, TByteView("II*\0", 4)) || HasAt(d, 0, TByteView("MM\0*", 4)) ||
      HasAt(d, 0, TByteView("II+\0", 4)) || HasAt(d, 0, TByteView("MM\0+", 4)))
    return pfTIFF;
  if (HasAt(d, 0, TByteView("\0\0\1\0", 4))) return pfICO;
  if (HasAt(d, 0, "\xD7\xCD\xC6\x9A") || HasAt(d, 0, TByteView("\1\0\x09\0", 4)) ||
      HasAt(d, 0, TByteView("\2\0\x09\0", 4)))
    return pfWMF;
  if (HasAt(d, 0, TByteView("\1\0\0\0", 4)) && HasAt(d, 40, " EMF")) return pfEMF;
  if (HasAt(d, 0, "P5") || HasAt(d, 0, "P6")) return pfPNM;
  if (IsTga(d)) return pfTGA;
  return pfUnknown;
}

void ReadPictureSize(const std::string& Data, int& Width, int& Height) {
  using enum TPictureFormat;
  Width = 0;
  Height = 0;
  if (Data.empty()) return;
  const TPictureFormat format = DetectPictureFormat(Data);
  switch (format) {
    case pfUnknown:
      Fail("неизвестный формат картинки");
    case pfWMF:
    case pfEMF:
      Fail(fmt::format("формат {} не поддерживается", FormatName(format)));
    case pfPNG:
      PngSize(Data, Width, Height);
      break;
    case pfPNM: {
      const TPnmHeader header = ParsePnm(Data);
      Width = header.Width;
      Height = header.Height;
      break;
    }
    case pfBMP:
      StbSize(Data, "BMP", Width, Height);
      // A top-down bitmap declares a negative height.
      if (Height < 0 && Height != INT_MIN) Height = -Height;
      break;
    case pfJPEG:
      CheckJpegTables(Data);
      StbSize(Data, "JPEG", Width, Height);
      break;
    case pfGIF:
    case pfTGA:
      StbSize(Data, FormatName(format), Width, Height);
      break;
    case pfTIFF:
      TTiffReader(Data).GetSize(Width, Height);
      break;
    case pfICO: {
      const TIcoImage image = ParseIco(Data);
      Width = image.Width;
      Height = image.Height;
      break;
    }
  }
  if (Width <= 0 || Height <= 0) FailCorrupt(FormatName(format), "размер");
}

void DecodePicture(const std::string& Data, TPicture& Picture, int MaxWidth, int MaxHeight) {
  using enum TPictureFormat;
  int width = 0, height = 0;
  ReadPictureSize(Data, width, height);
  if (width == 0) {
    Picture = TPicture();
    return;
  }
  CheckLimits(width, height, MaxWidth, MaxHeight);
  const TPictureFormat format = DetectPictureFormat(Data);
  TPicture picture;
  switch (format) {
    case pfTIFF:
      TTiffReader(Data).Decode(width, height, picture);
      break;
    case pfPNM:
      DecodePnm(Data, picture);
      break;
    case pfPNG:
      PngDecode(Data, width, height, picture);
      break;
    case pfICO: {
      const TIcoImage image = ParseIco(Data);
      if (image.Png)
        PngDecode(image.Data, width, height, picture);
      else
        DecodeIcoBitmap(image, picture);
      break;
    }
    default:
      StbDecode(Data, format, width, height, picture);
      break;
  }
  Picture = std::move(picture);
}

void LoadPictureFile(const std::string& FileName, TPicture& Picture, int MaxWidth, int MaxHeight,
                     const TPictureSizeCheck& CheckSize) {
  auto fail = [&](const std::exception& e) {
    Fail(fmt::format("Не удалось загрузить картинку из файла \"{}\": {}", FileName, e.what()));
  };
  auto tooLarge = [&] {
    fail(std::runtime_error(fmt::format("файл больше {} байт", kMaxPictureFileSize)));
  };
  std::string data;
  int width = 0, height = 0;
  bool sized = false;
  std::unique_ptr<TRegularFile> file;
  try {
    file = std::make_unique<TRegularFile>(FileName);
    file->Read(data, kPictureHeadSize);
    if (data.size() < kPictureHeadSize) {
      ReadPictureSize(data, width, height);
      sized = true;
    } else {
      // A header past the first bytes (a JPEG frame after large metadata, a
      // TIFF directory at the end) is read from the whole file below.
      try {
        ReadPictureSize(data, width, height);
        sized = true;
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& e) {
    fail(e);
  }
  // The size is judged before the rest of the file is read.
  if (sized) {
    if (CheckSize) CheckSize(width, height);
    try {
      CheckLimits(width, height, MaxWidth, MaxHeight);
    } catch (const std::exception& e) {
      fail(e);
    }
  }
  if (file->Size() > kMaxPictureFileSize) tooLarge();
  try {
    // One byte past the bound tells a file that grew while it was read.
    file->Read(data, kMaxPictureFileSize + 1 - data.size());
  } catch (const std::exception& e) {
    fail(e);
  }
  if (data.size() > kMaxPictureFileSize) tooLarge();
  file.reset();
  if (!sized) {
    try {
      ReadPictureSize(data, width, height);
    } catch (const std::exception& e) {
      fail(e);
    }
    if (CheckSize) CheckSize(width, height);
  }
  try {
    DecodePicture(data, Picture, MaxWidth, MaxHeight);
  } catch (const std::exception& e) {
    fail(e);
  }
}

/*
 * Tests the decoding of picture files into a TPicture, from recognising the format by its bytes to
 * refusing damaged or oversized data. Small encoders at the top build the inputs, through stb and
 * libtiff or byte by byte, mostly from one 13x7 drawing, and Fixtures pairs the results with the
 * picture expected back. The tests pass such bytes to DetectPictureFormat, ReadPictureSize and
 * DecodePicture, and files to LoadPictureFile. Many refusal cases are valid files patched at fixed
 * offsets, so a change to an encoder's layout also moves what those cases hit.
 */
#include "foundation/PictureFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/DriverError.h"
#include "foundation/FileUtils.h"
#include "platform/testing/TestSupport.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using namespace std::string_literals;

// Colours are 0xRRGGBB. The dark grey is close to black on purpose, since only pure black may
// count as black.
constexpr uint32_t clRed = 0xFF0000;
constexpr uint32_t clDarkGrey = 0x202020;
constexpr uint32_t clBlue = 0x0000FF;

// One drawing for every format: odd width (row padding), black dots among
// colours that must not print, dark grey among them.
TPicture Drawing() {
  // At 24 bits a row takes 13 * 3 = 39 bytes, so a format that pads rows to four bytes has to add
  // one.
  TPicture p(13, 7);
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      uint32_t c = TPicture::clWhite;
      // The order of these tests settles overlaps. In row 0, x = 5 meets both this rule and x % 4
      // == 1 and is black; in row 3, x = 12 is dark grey because y == 3 is asked before x == 12.
      if ((x + 2 * y) % 5 == 0)
        c = TPicture::clBlack;
      else if (x % 4 == 1)
        c = clRed;
      else if (y == 3)
        c = clDarkGrey;
      else if (x == 12)
        c = clBlue;
      p.SetPixel(x, y, c);
    }
  return p;
}

// The drawing with every colour but black turned white, for a two-colour icon.
TPicture BlackAndWhite(const TPicture& P) {
  // Only the black pixels are copied, so this relies on a new TPicture being white.
  TPicture q(P.Width(), P.Height());
  for (int y = 0; y < P.Height(); ++y)
    for (int x = 0; x < P.Width(); ++x)
      if (P.IsBlack(x, y)) q.SetPixel(x, y, TPicture::clBlack);
  return q;
}

// Four bytes per pixel, row by row from the top, with alpha fixed at 255. Pixel (x, y) starts at
// (y * width + x) * 4, and the encoders below count on that order.
std::vector<uint8_t> Rgba(const TPicture& P) {
  std::vector<uint8_t> out;
  for (int y = 0; y < P.Height(); ++y)
    for (int x = 0; x < P.Width(); ++x) {
      const uint32_t c = P.Pixel(x, y);
      out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255});
    }
  return out;
}

// The write callback for stb. It can be called several times for one picture, so each piece is
// added to the string that Context points to.
void Append(void* Context, void* Data, int Size) {
  static_cast<std::string*>(Context)->append(static_cast<const char*>(Data), Size);
}

std::string Png(int W, int H, const std::vector<uint8_t>& RgbaPixels) {
  std::string out;
  stbi_write_png_to_func(&Append, &out, W, H, 4, RgbaPixels.data(), W * 4);
  return out;
}
std::string Png(const TPicture& P) {
  return Png(P.Width(), P.Height(), Rgba(P));
}

// Comp is the number of bytes per pixel, 3 or 4. The first Comp bytes of each RGBA group are kept,
// so 3 drops the alpha.
std::string Bmp(const TPicture& P, int Comp) {
  std::vector<uint8_t> rgba = Rgba(P), pixels;
  for (size_t i = 0; i < rgba.size(); i += 4)
    pixels.insert(pixels.end(), &rgba[i], &rgba[i] + Comp);
  std::string out;
  stbi_write_bmp_to_func(&Append, &out, P.Width(), P.Height(), Comp, pixels.data());
  return out;
}

std::string Tga(const TPicture& P, bool Rle) {
  stbi_write_tga_with_rle = Rle ? 1 : 0;
  std::string out;
  stbi_write_tga_to_func(&Append, &out, P.Width(), P.Height(), 4, Rgba(P).data());
  // The switch is a global of stb that starts at 1. It is put back so that a later call does not
  // depend on this one.
  stbi_write_tga_with_rle = 1;
  return out;
}

// Binary PNM with a comment line in its header, which a reader has to skip. The pixels follow as
// three bytes each, without row padding, so the last byte of the file is the blue of the last
// pixel.
std::string Pnm(const TPicture& P) {
  std::string out =
      "P6\n# drawing\n" + std::to_string(P.Width()) + " " + std::to_string(P.Height()) + "\n255\n";
  for (int y = 0; y < P.Height(); ++y)
    for (int x = 0; x < P.Width(); ++x) {
      const uint32_t c = P.Pixel(x, y);
      out += {char(c >> 16), char(c >> 8), char(c)};
    }
  return out;
}

// A TIFF written by libtiff itself, RGB or RGB with straight alpha.
std::string Tiff(int W, int H, int Samples, const std::vector<uint8_t>& RgbaPixels) {
  const std::string file = velkor::testing::MakeTempDir("tiff") + "/picture.tif";
  TIFF* t = TIFFOpen(file.c_str(), "w");
  EXPECT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, Samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Two rows per strip cut the 7 rows of the drawing into four strips, the last of them with a
  // single row.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
  if (Samples == 4) {
    // Straight alpha: the colours are stored as they are, not multiplied by the alpha.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  std::vector<uint8_t> row(static_cast<size_t>(W) * Samples);
  for (int y = 0; y < H; ++y) {
    // The source has four bytes per pixel whatever Samples is, so with three samples each alpha
    // byte is passed over.
    for (int x = 0; x < W; ++x)
      for (int s = 0; s < Samples; ++s) row[x * Samples + s] = RgbaPixels[(y * W + x) * 4 + s];
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  // Closing writes the directory that describes the strips, so it has to come before the file is
  // read back.
  TIFFClose(t);
  return ReadFileData(file);
}
std::string Tiff(const TPicture& P) {
  return Tiff(P.Width(), P.Height(), 3, Rgba(P));
}

// Little-endian, as BMP, ICO and GIF store their numbers: 0x1234 becomes 34 12.
void Put16(std::string& S, uint32_t V) {
  S += {char(V), char(V >> 8)};
}
void Put32(std::string& S, uint32_t V) {
  S += {char(V), char(V >> 8), char(V >> 16), char(V >> 24)};
}
// Overwrites four bytes in place, little-endian. S must already reach At + 4, as the string is not
// grown.
void Set32(std::string& S, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) S[At + i] = char(V >> (8 * i));
}

// The bitmap of one icon image: BITMAPINFOHEADER, palette, colour rows and
// the AND mask, bottom-up. Masked pixels are transparent; Alpha, when given,
// is the 32-bit image's alpha channel.
std::string IcoBitmap(const TPicture& P, int Bits, const std::vector<bool>& Masked = {},
                      const std::vector<uint8_t>& Alpha = {}) {
  const int w = P.Width(), h = P.Height();
  // Colours in the order they first appear; the position is the pixel's index. P may hold at most
  // 1 << Bits of them, or an index would spill out of its bits. That is why the 1-bit icon is made
  // from BlackAndWhite.
  std::vector<uint32_t> palette;
  if (Bits <= 8)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::find(palette.begin(), palette.end(), P.Pixel(x, y)) == palette.end())
          palette.push_back(P.Pixel(x, y));
  std::string s;
  // The height field counts the colour rows and the mask rows together, so a 7-row picture stores
  // 14.
  for (uint32_t v : {40u, uint32_t(w), uint32_t(2 * h)}) Put32(s, v);
  Put16(s, 1);
  Put16(s, Bits);
  // Six zero fields fill the header up to its 40 bytes. Compression is thus 0, and so is the
  // number of colours used, which stands for a full palette of 1 << Bits entries.
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  // Bits <= 8 is asked first, because a shift by 32 would be undefined. Entries beyond the colours
  // in use are written as black, so that the palette has its full length. Each entry is blue,
  // green, red and a zero.
  for (size_t i = 0; Bits <= 8 && i < (1u << Bits); ++i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0;
    s += {char(c), char(c >> 8), char(c >> 16), 0};
  }
  for (int y = h - 1; y >= 0; --y) {
    // Rows are padded to whole 32-bit words. At 4 bits, 13 pixels make 52 bits, and (52 + 31) / 32
    // = 2 words, or 8 bytes.
    std::string row((size_t(w) * Bits + 31) / 32 * 4, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t c = P.Pixel(x, y);
      if (Bits <= 8) {
        const size_t index = std::find(palette.begin(), palette.end(), c) - palette.begin();
        const size_t bit = size_t(x) * Bits;
        // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 has its index
        // shifted by 4 and x = 1 by 0, and both land in byte 0.
        row[bit / 8] = char(row[bit / 8] | index << (8 - Bits - bit % 8));
      } else {
        const size_t at = size_t(x) * Bits / 8;
        row[at] = char(c);
        row[at + 1] = char(c >> 8);
        row[at + 2] = char(c >> 16);
        // Without Alpha the fourth byte is zero in every pixel, which leaves the transparency to
        // the mask.
        if (Bits == 32) row[at + 3] = char(Alpha.empty() ? 0 : Alpha[y * w + x]);
      }
    }
    s += row;
  }
  for (int y = h - 1; y >= 0; --y) {
    // The mask has one bit per pixel, also padded to 32 bits, and is written even when nothing is
    // masked. Pixel x = 9 sets 0x40 in byte 1.
    std::string row((size_t(w) + 31) / 32 * 4, '\0');
    for (int x = 0; x < w; ++x)
      if (!Masked.empty() && Masked[y * w + x]) row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
    s += row;
  }
  return s;
}

// One image for Ico. Data is either an IcoBitmap or a complete PNG; Width and Height are written
// as one byte each, so they must stay below 256.
struct TIcoEntry {
  int Width, Height;
  std::string Data;
};

std::string Ico(const std::vector<TIcoEntry>& Entries) {
  std::string s;
  Put16(s, 0);
  Put16(s, 1);
  Put16(s, Entries.size());
  // The images follow a 6-byte header and 16 bytes per entry, so the first one starts at 22 with
  // one entry and at 54 with three. Each entry then moves the offset on by the length of its own
  // data.
  uint32_t offset = 6 + 16 * Entries.size();
  for (const auto& e : Entries) {
    s += {char(e.Width), char(e.Height), 0, 0};
    Put16(s, 1);
    // The entry says 32 bits whatever the image has, so a reader has to take the real depth from
    // the image itself.
    Put16(s, 32);
    Put32(s, e.Data.size());
    Put32(s, offset);
    offset += e.Data.size();
  }
  for (const auto& e : Entries) s += e.Data;
  return s;
}

// Hand-made GIF: a 4-colour table and frames coded with 3-bit LZW codes, a
// clear code before every two pixels so the code width never grows.
std::string Gif(const std::vector<TPicture>& Frames) {
  const std::vector<uint32_t> table{TPicture::clWhite, TPicture::clBlack, clRed, clDarkGrey};
  const int w = Frames[0].Width(), h = Frames[0].Height();
  std::string s = "GIF89a";
  Put16(s, w);
  Put16(s, h);
  // 0x81 announces a global colour table of 2 << 1 = 4 entries, which must match the length of
  // table.
  s += {char(0x81), 0, 0};
  for (uint32_t c : table) s += {char(c >> 16), char(c >> 8), char(c)};
  for (const TPicture& f : Frames) {
    s += char(0x2C);
    for (int v : {0, 0, w, h}) Put16(s, v);
    // No local table and no interlacing, then a minimum code size of 2 bits. This makes 4 the
    // clear code and 5 the end code, and sets the first code width to 3 bits.
    s += {0, 2};
    std::vector<int> codes;
    for (int i = 0; i < w * h; ++i) {
      if (i % 2 == 0) codes.push_back(4);
      const uint32_t c = f.Pixel(i % w, i / w);
      const auto found = std::find(table.begin(), table.end(), c);
      // A colour that the table lacks becomes index 0, white.
      codes.push_back(found == table.end() ? 0 : int(found - table.begin()));
    }
    codes.push_back(5);
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up. GifDrawing begins with black and red, so its first
    // codes are 4, 1 and 2: 4 + (1 << 3) + (2 << 6) = 0x8C is the first byte, and one bit is
    // carried into the next.
    for (int code : codes) {
      acc |= code << bits;
      bits += 3;
      for (; bits >= 8; bits -= 8, acc >>= 8) data += char(acc);
    }
    if (bits) data += char(acc);
    // The data goes out in blocks of at most 255 bytes, each led by its length, and a zero length
    // ends them. The 91 pixels of the drawing need 46 clear codes and one end code as well: 138
    // codes of 3 bits, which fit 52 bytes and so a single block.
    for (size_t at = 0; at < data.size(); at += 255) {
      const std::string block = data.substr(at, 255);
      s += char(block.size()) + block;
    }
    s += '\0';
  }
  return s + ";";
}

// The drawing with colours a GIF's 4-colour table holds.
TPicture GifDrawing() {
  TPicture p = Drawing();
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x)
      if (p.Pixel(x, y) == clBlue) p.SetPixel(x, y, TPicture::clWhite);
  return p;
}

// The default limits leave ample room for the 13x7 drawing, so a test that is not about limits can
// omit them.
TPicture Decoded(const std::string& Data, int MaxWidth = 320, int MaxHeight = 1200) {
  TPicture p;
  DecodePicture(Data, p, MaxWidth, MaxHeight);
  return p;
}

std::string WriteTemp(const std::string& Name, const std::string& Data) {
  const std::string file = velkor::testing::MakeTempDir("pic") + "/" + Name;
  WriteFileData(file, Data);
  return file;
}

struct TFixture {
  const char* Name;
  std::string Data;
  TPictureFormat Format;
  TPicture Expected;
  bool EndIsPixels = false;  // the last byte is still needed for the pixels
};

// Every format saved from one drawing, with the picture it must decode to.
std::vector<TFixture> Fixtures() {
  using enum TPictureFormat;
  const TPicture d = Drawing();
  // Marks the black pixels left of x = 6 and leaves those further right alone. A reader that
  // ignores the mask and one that drops all black would both give a wrong picture.
  std::vector<bool> masked(d.Width() * d.Height());
  TPicture maskedDrawing = d;
  for (int y = 0; y < d.Height(); ++y)
    for (int x = 0; x < d.Width(); ++x)
      if (d.IsBlack(x, y) && x < 6) {
        // Black under the mask is transparent: it must come out white.
        masked[y * d.Width() + x] = true;
        maskedDrawing.SetPixel(x, y, TPicture::clWhite);
      }
  TPicture big(2, 2, TPicture::clBlack);
  std::vector<TFixture> f;
  f.push_back({"PNG", Png(d), pfPNG, d});
  f.push_back({"BMP 24", Bmp(d, 3), pfBMP, d, true});
  f.push_back({"BMP 32", Bmp(d, 4), pfBMP, d, true});
  f.push_back({"TGA RLE", Tga(d, true), pfTGA, d, true});
  f.push_back({"TGA", Tga(d, false), pfTGA, d, true});
  f.push_back({"PNM", Pnm(d), pfPNM, d, true});
  f.push_back({"TIFF", Tiff(d), pfTIFF, d});
  // The second frame is all black, so a decoder that took the last frame or drew one over the
  // other would not match.
  f.push_back({"GIF, first frame", Gif({GifDrawing(), TPicture(13, 7, TPicture::clBlack)}), pfGIF,
               GifDrawing()});
  f.push_back(
      {"ICO 1 bit", Ico({{13, 7, IcoBitmap(BlackAndWhite(d), 1)}}), pfICO, BlackAndWhite(d), true});
  TPicture fourColours = GifDrawing();
  // Blue is already white in this picture, so maskedDrawing, which still has blue, cannot serve as
  // the expected result and a separate one is built.
  f.push_back({"ICO 4 bit", Ico({{13, 7, IcoBitmap(fourColours, 4, masked)}}), pfICO, [&] {
                 TPicture e = fourColours;
                 for (int i = 0; i < e.Width() * e.Height(); ++i)
                   if (masked[i]) e.SetPixel(i % e.Width(), i / e.Width(), TPicture::clWhite);
                 return e;
               }()});
  f.push_back(
      {"ICO 8 bit, masked", Ico({{13, 7, IcoBitmap(d, 8, masked)}}), pfICO, maskedDrawing, true});
  f.push_back(
      {"ICO 24 bit, masked", Ico({{13, 7, IcoBitmap(d, 24, masked)}}), pfICO, maskedDrawing, true});
  // Alpha all zero: an old 32-bit icon whose mask tells the transparency.
  f.push_back(
      {"ICO 32 bit, masked", Ico({{13, 7, IcoBitmap(d, 32, masked)}}), pfICO, maskedDrawing, true});
  // The largest image is taken, wherever it stands.
  f.push_back({"ICO PNG, largest of two",
               Ico({{2, 2, IcoBitmap(big, 24)}, {13, 7, Png(d)}, {1, 1, IcoBitmap(big, 1)}}), pfICO,
               d});
  return f;
}

TEST(PictureFile, OneDrawingGivesTheSamePictureInEveryFormat) {
  for (const TFixture& f : Fixtures()) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(DetectPictureFormat(f.Data), f.Format);
    int w = 0, h = 0;
    ReadPictureSize(f.Data, w, h);
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 7);
    const TPicture p = Decoded(f.Data);
    EXPECT_EQ(p, f.Expected);
    // The limit is inclusive.
    EXPECT_EQ(Decoded(f.Data, 13, 7), f.Expected);
  }
}

TEST(PictureFile, JpegKeepsFlatBlackBlack) {
  // Left 8x8 block black, right block white: flat blocks survive exactly.
  TPicture p(16, 8);
  // The edge at x = 8 falls on the border of two 8x8 JPEG blocks, so no block mixes black and
  // white and the compression has no edge to blur.
  p.FillRect(0, 0, 8, 8, TPicture::clBlack);
  std::string jpeg;
  stbi_write_jpg_to_func(&Append, &jpeg, 16, 8, 4, Rgba(p).data(), 100);
  EXPECT_EQ(DetectPictureFormat(jpeg), TPictureFormat::pfJPEG);
  const TPicture q = Decoded(jpeg);
  ASSERT_EQ(q.Width(), 16);
  ASSERT_EQ(q.Height(), 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(q.IsBlack(x, y), x < 8) << x << "," << y;
}

TEST(PictureFile, SixteenBitPnmLoads) {
  // Samples are two bytes, high byte first. In the grey row 0x2020 has to give 0x20, and 0x0100
  // has to give 1 and not 0, so that a value just above black does not turn black.
  const struct {
    std::string Data;
    std::vector<uint32_t> Pixels;
  } cases[] = {
      {"P6\n2 1\n65535\n"s + std::string(6, '\0') + std::string(6, '\xFF'), {0, TPicture::clWhite}},
      {"P5\n3 1 65535\n"s + "\0\0\x20\x20\x01\0"s, {0, clDarkGrey, 0x010101}},
  };
  for (const auto& c : cases) {
    const TPicture p = Decoded(c.Data);
    ASSERT_EQ(p.Width(), int(c.Pixels.size()));
    for (size_t i = 0; i < c.Pixels.size(); ++i) EXPECT_EQ(p.Pixel(int(i), 0), c.Pixels[i]) << i;
  }
}

TEST(PictureFile, FormatIsToldByContentNotByName) {
  using enum TPictureFormat;
  const TPicture d = Drawing();
  TPicture p;
  LoadPictureFile(WriteTemp("drawing.bmp", Png(d)), p, 320, 1200);
  EXPECT_EQ(p, d);
  LoadPictureFile(WriteTemp("drawing.png", Bmp(d, 3)), p, 320, 1200);
  EXPECT_EQ(p, d);
  LoadPictureFile(WriteTemp("drawing", Tiff(d)), p, 320, 1200);
  EXPECT_EQ(p, d);

  std::string emf(88, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  // The s suffix keeps the zero bytes inside a literal; without it the string would end at the
  // first one. The entry with " EMX" at offset 40 differs from emf in one letter of the signature
  // and must not be recognised.
  const struct {
    std::string Data;
    TPictureFormat Format;
  } headers[] = {
      {"\xD7\xCD\xC6\x9A"s + std::string(18, '\0'), pfWMF},
      {"\x01\x00\x09\x00\x00\x03"s + std::string(12, '\0'), pfWMF},
      {"\x02\x00\x09\x00\x00\x03"s + std::string(12, '\0'), pfWMF},
      {emf, pfEMF},
      {"\x01\x00\x00\x00"s + std::string(36, '\0') + " EMX", pfUnknown},
      {"", pfUnknown},
      {"Hello, world", pfUnknown},
      {"P4\n1 1\n\x80", pfUnknown},
      {"MM\0*"s, pfTIFF},
      {"II+\0"s, pfTIFF},
  };
  for (const auto& h : headers) EXPECT_EQ(DetectPictureFormat(h.Data), h.Format) << h.Data.size();
}

TEST(PictureFile, OnlyOpaquePureBlackIsBlack) {
  // {r, g, b, a} and what it is laid over white as.
  const struct {
    uint8_t R, G, B, A;
    uint32_t Expected;
  } cases[] = {
      {0, 0, 0, 255, 0x000000}, {0x20, 0x20, 0x20, 255, 0x202020}, {1, 0, 0, 255, 0x010000},
      {0, 0, 1, 255, 0x000001}, {0, 0, 0, 254, 0x010101},          {0, 0, 0, 128, 0x7F7F7F},
      {0, 0, 0, 0, 0xFFFFFF},   {0xFF, 0, 0, 0, 0xFFFFFF},
  };
  // The expected values follow 255 - A for a black pixel: alpha 254 leaves 1 in each channel and
  // alpha 128 leaves 127, or 0x7F. With alpha 0 the colour no longer matters and white remains,
  // even for red.
  const int n = std::size(cases);
  std::vector<uint8_t> rgba;
  for (const auto& c : cases) rgba.insert(rgba.end(), {c.R, c.G, c.B, c.A});
  TPicture pixels(n, 1);
  // The icon takes its colours and its alpha apart, so the same cases are split into a picture
  // without alpha and a list of alpha bytes.
  for (int i = 0; i < n; ++i)
    pixels.SetPixel(i, 0, uint32_t(cases[i].R) << 16 | cases[i].G << 8 | cases[i].B);
  std::vector<uint8_t> alpha;
  for (const auto& c : cases) alpha.push_back(c.A);

  const struct {
    const char* Name;
    std::string Data;
    int Tolerance;  // libtiff premultiplies, which rounds the half-transparent grey
  } formats[] = {
      {"PNG", Png(n, 1, rgba), 0},
      {"TIFF", Tiff(n, 1, 4, rgba), 1},
      {"ICO 32 bit", Ico({{n, 1, IcoBitmap(pixels, 32, {}, alpha)}}), 0},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.Name);
    const TPicture p = Decoded(f.Data);
    ASSERT_EQ(p.Width(), n);
    for (int i = 0; i < n; ++i) {
      // Only the first case is opaque pure black. The test is exact even where a channel may be
      // off by one, so rounding must not turn another case black.
      EXPECT_EQ(p.IsBlack(i, 0), i == 0) << i;
      for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(p.Pixel(i, 0) >> shift & 0xFF), int(cases[i].Expected >> shift & 0xFF),
                    f.Tolerance)
            << i;
    }
  }
}

// A PNG that declares a size and holds nothing else.
std::string PngHeaderOnly(uint32_t W, uint32_t H) {
  // The signature, a header chunk for 8-bit RGBA with big-endian sizes, and the end chunk. The
  // checksum of the header is left zero, so the size has to be readable without it being right.
  std::string s = "\x89PNG\r\n\x1a\n"s + "\0\0\0\x0dIHDR"s;
  for (uint32_t v : {W, H}) s += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return s + "\x08\x06\0\0\0"s + "\0\0\0\0"s + "\0\0\0\0IEND\xae\x42\x60\x82"s;
}

TEST(PictureFile, SizeComesFromTheHeadersAndTheLimitRefusesBeforeDecoding) {
  // Offsets 18 and 22 are the width and height in a BMP file. A negative height means that the
  // rows run from the top down, and the size read must still be the positive 60000.
  std::string topDownBmp = Bmp(Drawing(), 3);
  Set32(topDownBmp, 18, 50000);
  Set32(topDownBmp, 22, uint32_t(-60000));
  // The single image starts at 6 + 16 = 22, and its width is 4 bytes into its header. The height
  // field still holds 14, hence the 7 expected below.
  std::string wideIco = Ico({{13, 7, IcoBitmap(Drawing(), 24)}});
  Set32(wideIco, 22 + 4, 0x7FFFFFFF);
  // A PNG width of 0x80000000 does not fit an int and must be reported as INT_MAX, not as a
  // negative number that would pass under the limit.
  const struct {
    const char* Name;
    std::string Data;
    int Width, Height;
  } cases[] = {
      {"PNG", PngHeaderOnly(100000, 100000), 100000, 100000},
      {"PNG beyond int", PngHeaderOnly(0x80000000u, 3), INT_MAX, 3},
      {"BMP top-down", topDownBmp, 50000, 60000},
      {"ICO", wideIco, INT_MAX, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int w = 0, h = 0;
    ReadPictureSize(c.Data, w, h);
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    // A black 1x1 picture that no case could produce, so any change made to the target before the
    // refusal shows in the comparison below.
    TPicture p(1, 1, TPicture::clBlack);
    try {
      DecodePicture(c.Data, p, 320, 1200);
      ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(
          std::string(e.what()).find(std::to_string(c.Width) + "x" + std::to_string(c.Height)),
          std::string::npos)
          << e.what();
    }
    EXPECT_EQ(p, TPicture(1, 1, TPicture::clBlack));
  }
  // One pixel too small in width, then in height: either limit alone has to refuse the 13x7
  // drawing.
  for (auto [w, h] : {std::pair{12, 7}, std::pair{13, 6}})
    EXPECT_THROW(Decoded(Png(Drawing()), w, h), std::runtime_error);

  // The caller's own check sees the header's size first, and its refusal
  // reaches the caller as it is.
  const std::string file = WriteTemp("huge.png", PngHeaderOnly(100000, 100000));
  int seenWidth = 0, seenHeight = 0;
  TPicture p;
  try {
    // The picture is also above the 320x1200 passed here, so the error from the callback arrives
    // only if the callback runs before that limit is applied.
    LoadPictureFile(file, p, 320, 1200, [&](int W, int H) {
      seenWidth = W;
      seenHeight = H;
      RaiseError(-9, "Ширина картинки превышает допустимую");
    });
    ADD_FAILURE() << "loaded";
  } catch (const EDriverError& e) {
    EXPECT_EQ(e.ErrorCode, -9);
    EXPECT_STREQ(e.what(), "Ширина картинки превышает допустимую");
  }
  EXPECT_EQ(seenWidth, 100000);
  EXPECT_EQ(seenHeight, 100000);
}

TEST(PictureFile, CyrillicFileNameLoads) {
  TPicture p;
  LoadPictureFile(WriteTemp("Логотип магазина.png", Png(Drawing())), p, 320, 1200);
  EXPECT_EQ(p, Drawing());
}

TEST(PictureFile, EmptyFileHoldsNoPicture) {
  TPicture p(3, 3);
  bool checked = false;
  // An empty file counts as a picture of size 0x0 and not as a failure. The callback is still
  // called, and the 3x3 picture is replaced by an empty one.
  LoadPictureFile(WriteTemp("empty.bmp", ""), p, 320, 1200, [&](int W, int H) {
    checked = true;
    EXPECT_EQ(W, 0);
    EXPECT_EQ(H, 0);
  });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(p.Empty());
}

TEST(PictureFile, FailuresNameTheFile) {
  const std::string dir = velkor::testing::MakeTempDir("fail");
  std::string emf(88, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  const struct {
    std::string Name;
    std::string Data;  // no file when empty
    const char* Reason;
  } cases[] = {
      {"missing.bmp", "", "No such file"},
      {"picture.wmf", "\xD7\xCD\xC6\x9A"s + std::string(40, '\0'), "формат WMF не поддерживается"},
      {"старый.wmf", "\x01\x00\x09\x00\x00\x03"s + std::string(40, '\0'),
       "формат WMF не поддерживается"},
      {"picture.emf", emf, "формат EMF не поддерживается"},
      {"notes.png", "Hello, world", "неизвестный формат картинки"},
      {"cut.png", Png(Drawing()).substr(0, 60), "повреждённые данные картинки PNG"},
      {"cut.tif", Tiff(Drawing()).substr(0, 100), "повреждённые данные картинки TIFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir + "/" + c.Name;
    // A case without data leaves its file uncreated, which is what "missing.bmp" needs.
    if (!c.Data.empty()) WriteFileData(file, c.Data);
    TPicture p(1, 1, TPicture::clBlack);
    try {
      LoadPictureFile(file, p, 320, 1200);
      ADD_FAILURE() << "loaded";
    } catch (const EDriverError& e) {
      // Handlers are tried in order, so an EDriverError ends up here whatever it derives from. A
      // failure of the loader itself has to be a plain runtime error.
      ADD_FAILURE() << "a driver error: " << e.what();
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      // rfind with position 0 can match only at the start, so this checks that the text begins
      // with the file name part.
      EXPECT_EQ(text.rfind("Не удалось загрузить картинку из файла \"" + file + "\": ", 0), 0u)
          << text;
      EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
    }
    EXPECT_EQ(p, TPicture(1, 1, TPicture::clBlack));
  }
}

// The text of the load's failure, empty when the file loaded; Picture must
// stay as it was on a failure.
std::string LoadFailure(const std::string& File) {
  TPicture p(1, 1, TPicture::clBlack);
  try {
    LoadPictureFile(File, p, 320, 1200);
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(p, TPicture(1, 1, TPicture::clBlack));
    return e.what();
  }
  return {};
}

// A file of Size bytes that begins with Head and holds nothing else.
std::string SparseFile(const std::string& Name, const std::string& Head, off_t Size) {
  const std::string file = WriteTemp(Name, Head);
  // Growing a file this way adds a hole that reads as zeros, so even 4 GiB take next to no disk
  // space.
  EXPECT_EQ(truncate(file.c_str(), Size), 0) << std::strerror(errno);
  return file;
}

TEST(PictureFile, OnlyARegularFileWithinTheBoundIsReadAndTheSizeIsJudgedFirst) {
  using Clock = std::chrono::steady_clock;
  const std::string dir = velkor::testing::MakeTempDir("special");
  const std::string fifo = dir + "/logo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The shift is done in off_t, since 4 << 30 does not fit an int.
  constexpr off_t kHuge = off_t{4} << 30;
  const struct {
    const char* Name;
    std::string File;
    std::string Reason;
  } cases[] = {
      {"a device without end", "/dev/zero", "Is a character device"},
      {"a FIFO nobody writes", fifo, "Is a named pipe (FIFO)"},
      {"a folder", dir, "Is a directory"},
      // Refused by its header, before the size of the file counts.
      {"a huge file of a picture too wide", SparseFile("wide.png", PngHeaderOnly(321, 1), kHuge),
       "картинка 321x1 больше допустимой 320x1200"},
      {"a huge file of a small picture", SparseFile("small.png", Png(Drawing()), kHuge),
       "файл больше 16777216 байт"},
      {"one byte past the bound", SparseFile("bound.png", Png(Drawing()), kMaxPictureFileSize + 1),
       "файл больше 16777216 байт"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto t0 = Clock::now();
    const std::string text = LoadFailure(c.File);
    // Reading 4 GiB, or waiting on the pipe for a writer, would take far longer than this second.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(text.rfind("Не удалось загрузить картинку из файла \"" + c.File + "\": ", 0), 0u)
        << text;
    EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
  }

  // The bound itself is read.
  TPicture p;
  LoadPictureFile(SparseFile("full.png", Png(Drawing()), kMaxPictureFileSize), p, 320, 1200);
  EXPECT_EQ(p, Drawing());
  // A size that only the whole file tells: a JPEG frame after 128 KiB of
  // comments.
  TPicture q(8, 8);
  // A comment segment holds at most 65535 bytes, two of which are the length itself, hence 65533
  // characters. Two such segments put 131074 bytes between the start marker and the rest of the
  // picture; substr(2) drops the picture's own start marker.
  std::string jpeg;
  stbi_write_jpg_to_func(&Append, &jpeg, 8, 8, 4, Rgba(q).data(), 90);
  const std::string comment = "\xFF\xFE\xFF\xFF"s + std::string(65533, 'c');
  LoadPictureFile(WriteTemp("late.jpg", "\xFF\xD8"s + comment + comment + jpeg.substr(2)), p, 320,
                  1200);
  EXPECT_EQ(p.Width(), 8);
}

// An empty data chunk before the data is a valid PNG.
TEST(PictureFile, APngWithAnEmptyDataChunkDecodes) {
  std::string png = Png(Drawing());
  // Offset 33 lies right after the header chunk: 8 bytes of signature, then 4 of length, 4 of
  // type, 13 of data and 4 of checksum. The inserted chunk has length 0, its type and the matching
  // checksum.
  png.insert(33, "\0\0\0\0IDAT\x35\xAF\x06\x1E"s);
  EXPECT_EQ(Decoded(png), Drawing());
}

TEST(PictureFile, FileBytesInADecoderTextBreakNoLine) {
  // A critical chunk named CR LF "[E" after the header: the decoder names it
  // by its four bytes.
  std::string png = Png(Drawing());
  png.insert(33, "\0\0\0\0\r\n[E\0\0\0\0"s);
  const std::string text = LoadFailure(WriteTemp("chunk.png", png));
  // The unprintable bytes and the bracket itself are written as hex in brackets, so an escaped
  // byte cannot be confused with a real bracket; the letter E stays as it is.
  EXPECT_NE(text.find("повреждённые данные картинки PNG ([0D][0A][5B]E: invalid chunk type)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(PictureFile, TruncatedOrCorruptDataRaisesAndNeverCrashes) {
  for (const TFixture& f : Fixtures()) {
    SCOPED_TRACE(f.Name);
    const size_t n = f.Data.size();
    // Every cut that loses pixels is refused, never filled in.
    std::vector<size_t> cuts{1, 5, 20, n / 2};
    // Formats without this flag end in bytes that come after the pixels, such as the closing chunk
    // of a PNG, so losing one byte there need not be an error.
    if (f.EndIsPixels) cuts.push_back(n - 1);
    for (size_t cut : cuts) {
      TPicture p;
      EXPECT_THROW(DecodePicture(f.Data.substr(0, cut), p, 320, 1200), std::runtime_error) << cut;
    }
    // A damaged byte anywhere either decodes to some picture or raises.
    for (size_t i = 0; i < n; ++i)
      for (char flip : {'\xFF', '\x80', '\x01'}) {
        std::string data = f.Data;
        data[i] = char(data[i] ^ flip);
        TPicture p;
        try {
          // A damaged header can declare a huge size; the limit keeps the memory for each attempt
          // small. Only runtime errors are swallowed, so an exception of another type fails the
          // test.
          DecodePicture(data, p, 2048, 2048);
          EXPECT_LE(p.Width(), 2048);
        } catch (const std::runtime_error&) {
        }
      }
  }
}

TEST(PictureFile, JpegHuffmanTableOfMoreThan256CodesIsRefused) {
  // The table lies after a valid 1x1 picture's frame header, as a progressive
  // picture's second table would.
  TPicture p(8, 8);
  std::string jpeg;
  stbi_write_jpg_to_func(&Append, &jpeg, 8, 8, 4, Rgba(p).data(), 90);
  // The 16 bytes after the table number count the codes of each length. Fourteen are zero and the
  // last two give 128 + 129 = 257 codes, one more than the 256 values a byte can tell apart.
  std::string table =
      "\xFF\xC4\x01\x13\x00"s + std::string(14, '\0') + "\x80\x81"s + std::string(257, '\x01');
  // Puts the table behind the scan, in front of the end marker; early puts it right after the
  // start marker, before any other segment.
  const std::string hostile = jpeg.substr(0, jpeg.size() - 2) + table + "\xFF\xD9";
  const std::string early = "\xFF\xD8"s + table + jpeg.substr(2);
  for (const std::string& data : {hostile, early}) {
    TPicture q;
    EXPECT_THROW(DecodePicture(data, q, 320, 1200), std::runtime_error);
  }
  // The same picture without the extra table decodes, so the table is what caused the refusals.
  EXPECT_EQ(Decoded(jpeg).Width(), 8);
}

// A scan that names a Huffman table no segment before it defined is refused
// as soon as the file is looked at; a progressive scan is held only to the
// tables its pass uses.
TEST(PictureFile, AJpegScanWithAnUndefinedHuffmanTableIsRefused) {
  TPicture p(8, 8);
  std::string baseline;
  stbi_write_jpg_to_func(&Append, &baseline, 8, 8, 4, Rgba(p).data(), 90);
  const size_t scan = baseline.find("\xFF\xDA"s);
  ASSERT_NE(scan, std::string::npos);
  // The marker takes 2 bytes and the segment length 2 more, so the number of components is at
  // offset 4. From offset 5 on, each component has one byte for its id and one for its tables,
  // which gives the 6 + 2 * Component used below.
  ASSERT_EQ(baseline[scan + 4], 3) << "Y, Cb and Cr";
  // A component's tables: DC in the high half, AC in the low one.
  auto tables = [&](char Tables, size_t Component = 0) {
    std::string s = baseline;
    s[scan + 6 + 2 * Component] = Tables;
    return s;
  };
  // An 8x8 grey picture: its DC coefficients in a first pass and a
  // refinement, a DC table 0 with the one code 0, quantisation all 1.
  const std::string progressive = "\xFF\xD8\xFF\xDB\x00\x43\x00"s + std::string(64, '\x01') +
                                  "\xFF\xC2\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00"s +
                                  "\xFF\xC4\x00\x14\x00\x01"s + std::string(15, '\0') + "\x00"s +
                                  "\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x01\x7F"s +
                                  "\xFF\xDA\x00\x08\x01\x01\x33\x00\x00\x10\x7F"s;
  // Table number 0x10 is AC table 0, with a single code. The scans above already name AC table 0,
  // and in the refinement tables 3 and 3, yet must pass because a DC pass reads no AC codes and a
  // refinement reads plain bits.
  const std::string acTable = "\xFF\xC4\x00\x14\x10\x01"s + std::string(15, '\0') + "\x00"s;
  // Covers coefficients 1 to 63 and names AC table 0, so it needs acTable to have come before it.
  const std::string acScan = "\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00\x7F"s;
  const std::string end = "\xFF\xD9"s;
  const struct {
    const char* Name;
    std::string Data;
    bool Refused;
  } cases[] = {
      {"sequential, its own tables", baseline, false},
      {"sequential, DC table 2", tables('\x20'), true},
      {"sequential, AC table 3", tables('\x03'), true},
      {"sequential, a table number above 3", tables('\x05'), true},
      {"sequential, the second component's DC table 2", tables('\x21', 1), true},
      {"sequential, the third component's AC table 3", tables('\x13', 2), true},
      {"progressive DC passes naming tables they do not use", progressive + end, false},
      {"progressive AC pass after its table", progressive + acTable + acScan + end, false},
      {"progressive AC pass with no table", progressive + acScan + end, true},
      {"progressive AC pass before its table", progressive + acScan + acTable + end, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int w = 0, h = 0;
    TPicture q;
    if (c.Refused) {
      try {
        // Reading the size alone must already refuse the file, with this exact text, before any
        // decoding starts.
        ReadPictureSize(c.Data, w, h);
        ADD_FAILURE() << "its size was read";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "повреждённые данные картинки JPEG (таблица Хаффмана)");
      }
      EXPECT_THROW(DecodePicture(c.Data, q, 320, 1200), std::runtime_error);
    } else {
      ASSERT_NO_THROW(DecodePicture(c.Data, q, 320, 1200));
      EXPECT_EQ(q.Width(), 8);
      EXPECT_EQ(q.Height(), 8);
    }
  }
}

TEST(PictureFile, HostileIconsRaise) {
  // Header, a palette of 16 entries, 7 colour rows of 8 bytes and 7 mask rows of 4 bytes: 40 + 64
  // + 56 + 28 = 188 bytes of image in a file of 210. The patches below are chosen against these
  // sizes.
  const std::string good = Ico({{13, 7, IcoBitmap(GifDrawing(), 4)}});
  constexpr size_t entry = 6, dib = 22;  // the first entry, the first image
  auto patched = [&](size_t At, uint32_t V) {
    std::string s = good;
    Set32(s, At, V);
    return s;
  };
  // Bytes 4 and 5 hold the number of entries. 65535 of them would need over a million bytes of
  // directory.
  std::string manyEntries = good;
  manyEntries[4] = manyEntries[5] = '\xFF';
  std::string noEntries = good;
  noEntries[4] = 0;
  // 40 bytes keep the signature and the whole header chunk, so the size is still known and only
  // the pixel data is lost. The next icon keeps the signature alone.
  std::string pngCut = Ico({{13, 7, Png(Drawing()).substr(0, 40)}});
  std::string pngShort = Ico({{13, 7, "\x89PNG\r\n\x1a\n"s}});
  // Within an entry, the length is at 8 and the offset at 12. Within the image, the width is at 4,
  // the doubled height at 8, the depth at 14, the compression at 16 and the number of palette
  // colours at 32. With that number set to 2, the drawing still uses indices up to 3.
  const struct {
    const char* Name;
    std::string Data;
  } cases[] = {
      {"no entries", noEntries},
      {"more entries than bytes", manyEntries},
      {"directory cut", good.substr(0, 15)},
      {"offset beyond the end", patched(entry + 12, 0x10000)},
      {"offset and length wrap",
       [&] {
         // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, which would look like an end inside
         // the file.
         std::string s = patched(entry + 12, 0xFFFFFFF0);
         Set32(s, entry + 8, 0x20);
         return s;
       }()},
      {"length beyond the end", patched(entry + 8, good.size())},
      {"header size beyond the image", patched(dib, 0xFFFFFFFF)},
      {"header too small", patched(dib, 12)},
      {"negative width", patched(dib + 4, uint32_t(-13))},
      {"zero height", patched(dib + 8, 0)},
      {"height of one", patched(dib + 8, 1)},
      {"negative height", patched(dib + 8, uint32_t(-14))},
      {"7 bits",
       [&] {
         std::string s = good;
         // The depth is a small 16-bit number, so changing its low byte from 4 to 7 is enough.
         s[dib + 14] = 7;
         return s;
       }()},
      {"compressed", patched(dib + 16, 2)},
      {"palette beyond its bits", patched(dib + 32, 17)},
      {"palette beyond the image", patched(dib + 32, 0xFFFFFFFF)},
      {"colour outside the palette", patched(dib + 32, 2)},
      {"rows beyond the image", patched(dib + 8, 2 * 100)},
      {"width that overflows a row", patched(dib + 4, 0x7FFFFFFF)},
      {"mask cut", good.substr(0, good.size() - 4)},
      {"PNG cut", pngCut},
      {"PNG signature only", pngShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPicture p;
    // With both limits at INT_MAX, no case can be refused merely for being too large; the damage
    // itself has to be noticed.
    EXPECT_THROW(DecodePicture(c.Data, p, INT_MAX, INT_MAX), std::runtime_error);
  }
  // The unpatched icon decodes, so each refusal above comes from its own change.
  EXPECT_EQ(Decoded(good), GifDrawing());
}

}  // namespace

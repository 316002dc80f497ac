// The picture page's pure code: dot rows packed as the graphics memory takes
// them (bit order, pure black only, cut and fitted widths, every format Qt
// reads), the rows one command carries, pictures with transparency, and the
// two conversions against a plain reading of their rules on random pictures.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testapp/untPictureRows.h"

namespace picturerowstest {
namespace {

using namespace untPictureRows;

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += static_cast<char>(v);
  return s;
}

QImage White(int W, int H) {
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(qRgb(255, 255, 255));
  return img;
}

QImage RandomPicture(std::mt19937& Random, int W, int H) {
  QImage img(W, H, QImage::Format_RGB32);
  std::uniform_int_distribution<int> pick(0, 5);
  std::uniform_int_distribution<int> level(0, 255);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Pure black often, so the dots and the untouched edges are tried.
      const int k = pick(Random);
      img.setPixel(x, y,
                   k == 0   ? qRgb(0, 0, 0)
                   : k == 1 ? qRgb(255, 255, 255)
                            : qRgb(level(Random), level(Random), level(Random)));
    }
  return img;
}

// 'B' black, '.' white, for every pixel, a row a text.
std::vector<std::string> Look(const QImage& Image) {
  std::vector<std::string> rows;
  for (int y = 0; y < Image.height(); ++y) {
    std::string r;
    for (int x = 0; x < Image.width(); ++x) {
      const QRgb c = Image.pixel(x, y);
      EXPECT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255)) << x << "," << y;
      r += c == qRgb(0, 0, 0) ? 'B' : '.';
    }
    rows.push_back(r);
  }
  return rows;
}

// The conversions as their rules read, column by column, pixel by pixel.
std::vector<std::string> Reference1(const QImage& P) {
  double mean = 0;
  for (int x = 0; x < P.width(); ++x)
    for (int y = 0; y < P.height(); ++y) {
      const QRgb c = P.pixel(x, y);
      mean += qRed(c) * qRed(c) + qGreen(c) * qGreen(c) + qBlue(c) * qBlue(c);
    }
  mean /= static_cast<double>(P.width()) * P.height();
  std::vector<std::string> rows(static_cast<size_t>(P.height()), std::string(P.width(), '.'));
  for (int x = 0; x < P.width(); ++x)
    for (int y = 0; y < P.height(); ++y) {
      const QRgb c = P.pixel(x, y);
      if (mean > qRed(c) * qRed(c) + qGreen(c) * qGreen(c) + qBlue(c) * qBlue(c))
        rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = 'B';
    }
  return rows;
}

std::vector<std::string> Reference2(const QImage& P) {
  auto s = [&](int x, int y) {
    const QRgb c = P.pixel(x, y);
    return qRed(c) + qGreen(c) + qBlue(c);
  };
  const int w = P.width(), h = P.height();
  std::vector<std::string> rows(static_cast<size_t>(h), std::string(w, '.'));
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      char& r = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      if (x == 0 || y == 0) {
        r = (P.pixel(x, y) & 0xFFFFFF) == 0 ? 'B' : '.';
      } else if (x == w - 1 || y == h - 1) {
        r = '.';
      } else {
        int n = 0;
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy)
            if (dx != 0 || dy != 0) n += s(x + dx, y + dy);
        r = n > 8 * s(x, y) ? 'B' : '.';
      }
    }
  return rows;
}

TEST(PictureRows, RowsPackPureBlackLeftmostDotLowestBit) {
  // Dots 0, 3, 8 and 17 are pure black; dot 5 is black but for one unit of
  // blue, dot 9 dark grey, dot 12 red: none of those is a dot.
  QImage img = White(18, 2);
  for (int x : {0, 3, 8, 17}) img.setPixel(x, 0, qRgb(0, 0, 0));
  img.setPixel(5, 0, qRgb(0, 0, 1));
  img.setPixel(9, 0, qRgb(20, 20, 20));
  img.setPixel(12, 0, qRgb(255, 0, 0));
  img.setPixel(1, 1, qRgb(0, 0, 0));
  const TPictureRows rows(img);
  EXPECT_EQ(rows.Row(0, 3), Bytes({0x09, 0x01, 0x02}));
  // The dots at and past the width are clear; a shorter row is cut.
  EXPECT_EQ(rows.Row(0, kRowBytes), Bytes({0x09, 0x01, 0x02}) + std::string(37, '\0'));
  EXPECT_EQ(rows.Row(0, 1), Bytes({0x09}));
  EXPECT_EQ(rows.Row(0, 0), "");
  // Rows joined, and rows past the picture white.
  EXPECT_EQ(rows.Rows(0, 3, 2), Bytes({0x09, 0x01, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(rows.Rows(1, 0, 2), "");
  EXPECT_EQ(rows.Row(-1, 2), std::string(2, '\0'));

  // The same dots from every format Qt gives a picture in, and from a BMP
  // written and read back.
  for (QImage::Format f :
       {QImage::Format_Mono, QImage::Format_MonoLSB, QImage::Format_Indexed8, QImage::Format_RGB888,
        QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB16, QImage::Format_Grayscale8}) {
    SCOPED_TRACE(f);
    QImage other = img.convertToFormat(f);
    if (f == QImage::Format_Mono || f == QImage::Format_MonoLSB || f == QImage::Format_Grayscale8 ||
        f == QImage::Format_RGB16) {
      // Formats that cannot hold the near-blacks: compare with what they hold.
      EXPECT_EQ(TPictureRows(other).Rows(0, 2, 3),
                TPictureRows(other.convertToFormat(QImage::Format_RGB32)).Rows(0, 2, 3));
      continue;
    }
    EXPECT_EQ(TPictureRows(other).Rows(0, 2, 3), rows.Rows(0, 2, 3));
  }
  QByteArray bmp;
  QBuffer buffer(&bmp);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  ASSERT_TRUE(img.save(&buffer, "BMP"));
  QImage read;
  ASSERT_TRUE(read.loadFromData(bmp, "BMP"));
  EXPECT_EQ(TPictureRows(read).Rows(0, 2, 3), rows.Rows(0, 2, 3));
}

TEST(PictureRows, FittedRowsAndRowsPerCommand) {
  struct TFit {
    int Width, Bytes, Fitted;
  } const kFits[] = {{100, kRowBytes512, 13}, {100, kRowBytes, 13},    {320, kRowBytes512, 40},
                     {400, kRowBytes, 40},    {512, kRowBytes512, 64}, {1, kRowBytes, 1},
                     {8, kRowBytes, 1},       {9, kRowBytes, 2}};
  for (const TFit& c : kFits) {
    SCOPED_TRACE(c.Width);
    EXPECT_EQ(TPictureRows(White(c.Width, 1)).FittedBytes(c.Bytes), c.Fitted);
  }

  struct TPer {
    int MaxCmdLength, Overhead, RowBytes, Rows;
  } const kPers[] = {
      {255, 10, 40, 6},
      {255, 12, 64, 3},
      {255, 12, 13, 18},
      {255, 12, 40, 6},
      {50, 10, 40, 1},
      // No whole row fits: still one a command, never none.
      {49, 10, 40, 1},
      {10, 10, 40, 1},
      {0, 12, 13, 1},
      {51, 12, 40, 1},
      {255, 12, 0, 1},
  };
  for (const TPer& c : kPers) {
    SCOPED_TRACE(c.MaxCmdLength);
    EXPECT_EQ(RowsPerCommand(c.MaxCmdLength, c.Overhead, c.RowBytes), c.Rows);
  }
}

TEST(PictureRows, TransparencyIsLaidOverWhite) {
  QImage img(4, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(0, 0, 0, 255));  // opaque black: a dot
  img.setPixel(1, 0, qRgba(0, 0, 0, 0));    // transparent black: white
  img.setPixel(2, 0, qRgba(0, 0, 0, 128));  // half: grey
  img.setPixel(3, 0, qRgba(200, 100, 0, 255));
  const QImage opened = OpenedPicture(img);
  EXPECT_EQ(opened.format(), QImage::Format_RGB32);
  EXPECT_EQ(opened.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(opened.pixel(1, 0), qRgb(255, 255, 255));
  EXPECT_EQ(opened.pixel(2, 0), qRgb(127, 127, 127));
  EXPECT_EQ(opened.pixel(3, 0), qRgb(200, 100, 0));
  EXPECT_EQ(TPictureRows(opened).Row(0, 1), Bytes({0x01}));
  // Without transparency the colours stay as they are.
  QImage plain = White(2, 1).convertToFormat(QImage::Format_Indexed8);
  EXPECT_EQ(OpenedPicture(plain).pixel(0, 0), qRgb(255, 255, 255));
}

TEST(PictureRows, Monochrome1ThresholdsAtTheMeanBrightness) {
  // One colour: nothing is darker than the mean, all turns white.
  for (QRgb c :
       {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(3, 7, 11)}) {
    SCOPED_TRACE(c);
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(c);
    const QImage out = Monochrome1(img);
    EXPECT_EQ(out.format(), QImage::Format_Mono);
    EXPECT_EQ(out.size(), img.size());
    EXPECT_EQ(Look(out), std::vector<std::string>(5, "......."));
  }
  // Brightness 0, 100 and 200: the mean is 100, so only 0 is darker.
  QImage img(3, 1, QImage::Format_RGB32);
  img.setPixel(0, 0, qRgb(0, 0, 0));
  img.setPixel(1, 0, qRgb(10, 0, 0));
  img.setPixel(2, 0, qRgb(10, 10, 0));
  EXPECT_EQ(Look(Monochrome1(img)), std::vector<std::string>{"B.."});

  // Random pictures of every shape, against the rule read plainly; the
  // progress counts the columns up to the last.
  std::mt19937 random(5);
  for (const QSize size : {QSize(1, 1), QSize(1, 9), QSize(9, 1), QSize(13, 17), QSize(64, 3)}) {
    SCOPED_TRACE(size.width() * 100 + size.height());
    const QImage p = RandomPicture(random, size.width(), size.height());
    std::vector<int> done;
    const QImage out = Monochrome1(p, [&](int Done, int Total) {
      EXPECT_EQ(Total, size.width());
      done.push_back(Done);
    });
    EXPECT_EQ(Look(out), Reference1(p));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), size.width());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  }
  EXPECT_TRUE(Monochrome1(QImage()).isNull());
}

TEST(PictureRows, Monochrome2MarksLocalContrastAndWhitensTheLastRowAndColumn) {
  // All black: no pixel is darker than its neighbours, the last row and
  // column turn white, the first row and column stay black.
  QImage black(5, 4, QImage::Format_RGB32);
  black.fill(qRgb(0, 0, 0));
  const QImage out = Monochrome2(black);
  EXPECT_EQ(out.format(), QImage::Format_Mono);
  EXPECT_EQ(Look(out), (std::vector<std::string>{"BBBBB", "B....", "B....", "B...."}));

  // A grey dot on white turns black, its neighbours stay white; a near
  // black in the first row and column turns white, pure black stays.
  QImage img = White(5, 5);
  img.setPixel(2, 2, qRgb(100, 100, 100));
  img.setPixel(0, 0, qRgb(0, 0, 0));
  img.setPixel(3, 0, qRgb(1, 1, 1));
  img.setPixel(0, 3, qRgb(0, 0, 0));
  img.setPixel(4, 4, qRgb(0, 0, 0));
  img.setPixel(4, 1, qRgb(0, 0, 0));
  EXPECT_EQ(Look(Monochrome2(img)),
            (std::vector<std::string>{"B....", ".....", "..B..", "B....", "....."}));

  std::mt19937 random(7);
  for (const QSize size :
       {QSize(1, 1), QSize(2, 2), QSize(1, 6), QSize(6, 1), QSize(3, 3), QSize(23, 19)}) {
    SCOPED_TRACE(size.width() * 100 + size.height());
    const QImage p = RandomPicture(random, size.width(), size.height());
    std::vector<int> done;
    const QImage result = Monochrome2(p, [&](int Done, int Total) {
      EXPECT_EQ(Total, 2 * size.width());
      done.push_back(Done);
    });
    EXPECT_EQ(Look(result), Reference2(p));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), 2 * size.width());
    // The converted picture's rows are the dots it shows.
    EXPECT_EQ(TPictureRows(result).Rows(0, size.height(), kRowBytes),
              TPictureRows(result.convertToFormat(QImage::Format_RGB32))
                  .Rows(0, size.height(), kRowBytes));
  }
}

}  // namespace
}  // namespace picturerowstest

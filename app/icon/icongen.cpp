// karven-icongen: turns the icon's pixel map into the 32 x 32, 16-colour Windows icon and into
// PNG files of larger sizes, scaled up pixel for pixel (no smoothing) for the desktop. The PNG
// files keep the 16-colour palette and are compressed losslessly at zlib's best level.
//
//   karven-icongen MAP ico OUT.ico
//   karven-icongen MAP png SIZE OUT.png [FROM=TO ...]
//   karven-icongen MAP rgba OUT
// Each FROM=TO draws the map's colour letter FROM in the colour TO (a variant of the icon).
// rgba is the 32 x 32 picture as bare pixels, row by row, four bytes each (red, green, blue,
// alpha): the Qt programs' window icon, taken as it is, with no image decoder.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSize = 32;

struct Rgb {
  std::uint8_t r, g, b;
};

// The classic Windows 16-colour palette, in its index order, with the map's letter for each.
constexpr std::string_view kLetters = "KMGONPTLDREYBFCW";
constexpr std::array<Rgb, 16> kPalette = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00},
    {0x00, 0xFF, 0x00},
    {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF},
    {0xFF, 0x00, 0xFF},
    {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF},
}};

using Pixels = std::array<std::array<std::uint8_t, kSize>, kSize>;  // [row][column] index

Pixels readMap(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Pixels pixels{};
  int row = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (row == kSize) throw std::runtime_error(path + ": more than 32 rows");
    if (line.size() != kSize)
      throw std::runtime_error(path + ": row " + std::to_string(row) + " is not 32 pixels");
    for (int x = 0; x < kSize; ++x) {
      auto index = kLetters.find(line[x]);
      if (index == std::string_view::npos)
        throw std::runtime_error(path + ": row " + std::to_string(row) + ": unknown colour '" +
                                 line[x] + "'");
      pixels[row][x] = static_cast<std::uint8_t>(index);
    }
    ++row;
  }
  if (row != kSize) throw std::runtime_error(path + ": fewer than 32 rows");
  return pixels;
}

// Applies FROM=TO colour swaps, each given by the map's letters.
void recolour(Pixels& pixels, const std::vector<std::string>& swaps) {
  for (const std::string& swap : swaps) {
    auto from =
        swap.size() == 3 && swap[1] == '=' ? kLetters.find(swap[0]) : std::string_view::npos;
    auto to = from != std::string_view::npos ? kLetters.find(swap[2]) : std::string_view::npos;
    if (to == std::string_view::npos) throw std::runtime_error("bad colour swap " + swap);
    for (auto& row : pixels)
      for (auto& pixel : row)
        if (pixel == from) pixel = static_cast<std::uint8_t>(to);
  }
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void put32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((v >> shift) & 0xFF);
}

// An icon file with one 32 x 32 image of 4 bits per pixel: a device-independent bitmap of
// twice the height (the colour rows, then an all-clear AND mask), both bottom-up.
std::vector<std::uint8_t> makeIco(const Pixels& pixels) {
  constexpr std::uint32_t kXorBytes = kSize * kSize / 2;
  constexpr std::uint32_t kAndBytes = kSize * kSize / 8;  // 4-byte rows already
  constexpr std::uint32_t kImageBytes = 40 + 16 * 4 + kXorBytes + kAndBytes;
  std::vector<std::uint8_t> out;
  put16(out, 0);  // ICONDIR: reserved, type 1 (icon), one image
  put16(out, 1);
  put16(out, 1);
  out.push_back(kSize);  // ICONDIRENTRY: width, height, colours, reserved
  out.push_back(kSize);
  out.push_back(16);
  out.push_back(0);
  put16(out, 1);  // planes
  put16(out, 4);  // bits per pixel
  put32(out, kImageBytes);
  put32(out, 6 + 16);  // offset of the image
  put32(out, 40);      // BITMAPINFOHEADER
  put32(out, kSize);
  put32(out, 2 * kSize);
  put16(out, 1);
  put16(out, 4);
  put32(out, 0);  // BI_RGB
  put32(out, kXorBytes + kAndBytes);
  put32(out, 0);
  put32(out, 0);
  put32(out, 16);
  put32(out, 0);
  for (const Rgb& c : kPalette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; x += 2)
      out.push_back(static_cast<std::uint8_t>(pixels[y][x] << 4 | pixels[y][x + 1]));
  out.insert(out.end(), kAndBytes, 0);
  return out;
}

// The image data compressed at zlib's best level; the same input always gives the same bytes.
std::vector<std::uint8_t> zlibBest(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
    throw std::runtime_error("zlib cannot compress the image");
  out.resize(size);
  return out;
}

void putChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32be(out, static_cast<std::uint32_t>(
                   crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG of size x size with 4 bits per pixel indexed into the 16-colour palette; each output
// pixel takes the map pixel under it. A row that repeats the one above is stored with the "up"
// filter, which turns it into zeros, so the scaled-up picture costs little more than the map.
std::vector<std::uint8_t> makePng(const Pixels& pixels, int size) {
  const std::size_t rowBytes = static_cast<std::size_t>(size + 1) / 2;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> row(rowBytes);
  std::vector<std::uint8_t> previous;
  for (int y = 0; y < size; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < size; ++x) {
      const std::uint8_t index = pixels[y * kSize / size][x * kSize / size];
      row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
    if (row == previous) {
      raw.push_back(2);  // filter: up
      raw.insert(raw.end(), rowBytes, 0);
    } else {
      raw.push_back(0);  // filter: none
      raw.insert(raw.end(), row.begin(), row.end());
    }
    previous = row;
  }
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put32be(header, static_cast<std::uint32_t>(size));
  put32be(header, static_cast<std::uint32_t>(size));
  header.insert(header.end(), {4, 3, 0, 0, 0});  // 4 bits, indexed, deflate, filters, no interlace
  putChunk(out, "IHDR", header);
  std::vector<std::uint8_t> palette;
  for (const Rgb& c : kPalette) palette.insert(palette.end(), {c.r, c.g, c.b});
  putChunk(out, "PLTE", palette);
  putChunk(out, "IDAT", zlibBest(raw));
  putChunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> makeRgba(const Pixels& pixels) {
  std::vector<std::uint8_t> out;
  out.reserve(kSize * kSize * 4);
  for (const auto& row : pixels)
    for (const std::uint8_t index : row) {
      const Rgb& c = kPalette[index];
      out.insert(out.end(), {c.r, c.g, c.b, 0xFF});
    }
  return out;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[1] == "ico") {
      writeFile(args[2], makeIco(readMap(args[0])));
    } else if (args.size() >= 4 && args[1] == "png") {
      int size = std::stoi(args[2]);
      if (size < kSize || size > 1024) throw std::runtime_error("size must be 32 to 1024");
      Pixels pixels = readMap(args[0]);
      recolour(pixels, {args.begin() + 4, args.end()});
      writeFile(args[3], makePng(pixels, size));
    } else if (args.size() == 3 && args[1] == "rgba") {
      writeFile(args[2], makeRgba(readMap(args[0])));
    } else {
      std::cerr << "usage: karven-icongen MAP ico OUT.ico\n"
                   "       karven-icongen MAP png SIZE OUT.png [FROM=TO ...]\n"
                   "       karven-icongen MAP rgba OUT\n";
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "karven-icongen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

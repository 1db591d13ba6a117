// Writes the program's icon (resource 141) as a PNG file for the desktop's
// icon theme. Usage: plenwick_icon_export small|big OUTPUT.png
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "resources/icon_141.h"

namespace {

using Bytes = std::vector<unsigned char>;

// RGBA pixels of an XPM picture ("None" is transparent, colours are #RRGGBB).
bool decode_xpm(const char* const* xpm, int& width, int& height, Bytes& pixels) {
  // The header line holds width, height, number of colours and characters per pixel. A chars value
  // below 1 is refused because each key and each pixel is cut out with that length.
  int colours = 0, chars = 0;
  if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &chars) != 4 || chars < 1) {
    return false;
  }
  std::map<std::string, std::uint32_t> palette;
  for (int i = 1; i <= colours; ++i) {
    // The key is cut by position, since a space can be a key character. With chars = 1, "a c
    // #FF8000" gives key "a", kind "c" and value "#FF8000".
    const std::string line = xpm[i];
    const std::string key = line.substr(0, chars);
    std::istringstream rest(line.substr(chars));
    std::string kind, value;
    rest >> kind >> value;
    // Any value that is not # plus six digits stays 0, which is fully transparent. "#FF8000"
    // becomes 0xFF8000FF: the colour moves up one byte and the low byte is opaque alpha.
    std::uint32_t rgba = 0;
    if (value.size() == 7 && value[0] == '#') {
      rgba = (static_cast<std::uint32_t>(std::stoul(value.substr(1), nullptr, 16)) << 8) | 0xFF;
    }
    palette[key] = rgba;
  }
  pixels.clear();
  for (int y = 0; y < height; ++y) {
    // Pixel rows follow the header and the colour lines: with 5 colours, row 0 is xpm[6].
    const std::string row = xpm[1 + colours + y];
    for (int x = 0; x < width; ++x) {
      const auto it = palette.find(row.substr(static_cast<std::size_t>(x) * chars, chars));
      // A pixel whose key has no colour line fails the whole picture; pixels may then be partly
      // filled.
      if (it == palette.end()) return false;
      // Bytes go out as red, green, blue, alpha, the order encode_png needs.
      for (int shift : {24, 16, 8, 0}) pixels.push_back((it->second >> shift) & 0xFF);
    }
  }
  return true;
}

// PNG stores its integers with the highest byte first, so the bytes are shifted out instead of
// copied from memory.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back((v >> shift) & 0xFF);
}

// Appends one PNG chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data, which is why those two are joined in body first.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// Expects width * height * 4 bytes in rgba. Each row gets a filter byte in front before
// compression, so a 16 x 16 picture packs 16 * (1 + 64) = 1040 bytes.
bool encode_png(int width, int height, const Bytes& rgba, Bytes& png) {
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4;
    raw.insert(raw.end(), row, row + width * 4);
  }
  // compressBound gives the worst-case size for the buffer; compress then overwrites packed_size
  // with the real length, and the resize drops the unused tail.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packed_size);
  if (compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) {
    return false;
  }
  packed.resize(packed_size);
  png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  // With the two sizes before them, these five bytes complete the 13 that IHDR must have; the
  // three zeros are compression, filter method and no interlacing.
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return true;
}

}  // namespace

// Exit code 2 means wrong arguments, 1 a failed conversion or write, 0 success.
int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "small") != 0 && std::strcmp(argv[1], "big") != 0)) {
    std::fprintf(stderr, "usage: %s small|big OUTPUT.png\n", argv[0]);
    return 2;
  }
  const auto& picture = std::strcmp(argv[1], "small") == 0 ? plenwick::resources::icon_141_small()
                                                           : plenwick::resources::icon_141_big();
  int width = 0, height = 0;
  Bytes rgba, png;
  if (!decode_xpm(picture.xpm, width, height, rgba) || !encode_png(width, height, rgba, png)) {
    std::fprintf(stderr, "%s: the icon cannot be converted\n", argv[0]);
    return 1;
  }
  // Opened only after the conversion has succeeded, so a picture that cannot be converted leaves
  // an existing output file as it was.
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffer, so the test below also catches errors that appear only then.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}

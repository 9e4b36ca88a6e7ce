// The screen's PNG. The picture is lines and text on a background: along a row it is mostly runs
// of one colour, and most rows repeat the row above but for a few pixels. So the deflate here
// looks for exactly those two repeats, a run (distance 1) and the row above (distance one row),
// takes the longer at each place, and codes what it found with Huffman codes made from the counts
// of this one picture: one dynamic block, a few kilobytes, in one pass over the rows.
#include "platform/screen/png.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr int rowBytes = Framebuffer::rowBytes + 1;  // the filter byte (0: none), then the pixels
constexpr int rawSize = rowBytes * Framebuffer::height;  // the filtered rows, all of them

// -- Checksums ----------------------------------------------------------------------------------

constexpr std::array<u32, 256> crcTable = [] {
  std::array<u32, 256> table{};
  for (u32 n = 0; n < 256; ++n) {
    u32 c = n;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// The CRC-32 of PNG's chunks (ISO 3309), of the bytes from `from` on.
u32 crc32(const std::string& bytes, std::size_t from) {
  u32 c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i)
    c = crcTable[(c ^ static_cast<u8>(bytes[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// zlib's Adler-32 of the uncompressed bytes, taken as they come.
class Adler32 {
 public:
  void add(const u8* data, std::size_t size) {
    while (size > 0) {
      // 5552 bytes at most between two reductions keep b within 32 bits.
      const std::size_t n = std::min<std::size_t>(size, 5552);
      std::size_t i = 0;
      // Most of a picture is background, zero bytes: eight of them add 8 a to b and nothing to a.
      // The others take the eight steps at once: b gains a eight times and each byte as often as
      // it is added before the word's end.
      for (; i + 8 <= n; i += 8) {
        u64 word = 0;
        std::memcpy(&word, data + i, 8);
        if (word == 0) {
          b_ += 8 * a_;
          continue;
        }
        const u8* d = data + i;
        b_ += 8 * a_ + 8u * d[0] + 7u * d[1] + 6u * d[2] + 5u * d[3] + 4u * d[4] + 3u * d[5] +
              2u * d[6] + d[7];
        a_ += 0u + d[0] + d[1] + d[2] + d[3] + d[4] + d[5] + d[6] + d[7];
      }
      for (; i < n; ++i) {
        a_ += data[i];
        b_ += a_;
      }
      a_ %= 65521;
      b_ %= 65521;
      data += n;
      size -= n;
    }
  }
  u32 value() const { return (b_ << 16) | a_; }

 private:
  u32 a_ = 1;
  u32 b_ = 0;
};

void putU32(std::string& out, u32 v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// One chunk: its length, type, data and the CRC of type and data.
void putChunk(std::string& out, const char* type, const std::string& data) {
  putU32(out, static_cast<u32>(data.size()));
  const std::size_t from = out.size();
  out.append(type, 4);
  out += data;
  putU32(out, crc32(out, from));
}

// -- The bits of the deflate stream, least significant first ----------------------------------

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // The bits go out four bytes at a time, first bit lowest; fewer than 32 wait in the buffer.
  void put(u32 value, int count) {  // count <= 32
    buffer_ |= static_cast<u64>(value) << filled_;
    filled_ += count;
    if (filled_ >= 32) {
      const char bytes[4] = {static_cast<char>(buffer_), static_cast<char>(buffer_ >> 8),
                             static_cast<char>(buffer_ >> 16), static_cast<char>(buffer_ >> 24)};
      out_.append(bytes, 4);
      buffer_ >>= 32;
      filled_ -= 32;
    }
  }
  // The bits that wait, the last byte filled up with zero bits.
  void flush() {
    for (; filled_ > 0; filled_ -= 8, buffer_ >>= 8)
      out_ += static_cast<char>(buffer_ & 0xFF);
    buffer_ = 0;
    filled_ = 0;
  }

 private:
  std::string& out_;
  u64 buffer_ = 0;
  int filled_ = 0;
};

// -- Huffman codes ------------------------------------------------------------------------------

// Code lengths of at most `limit` bits for the counts, 0 for a symbol that does not occur. Where
// the optimal code would be deeper than the limit, the counts are halved (each that occurs kept
// above 0) and the code made again: a little longer a file, never a wrong one.
std::vector<int> codeLengths(std::vector<u32> counts, int limit) {
  const std::size_t n = counts.size();
  std::vector<int> lengths(n, 0);
  for (;;) {
    // The tree by the two-queue method over the symbols sorted by count.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i) {
      if (counts[i] > 0)
        order.push_back(i);
    }
    std::fill(lengths.begin(), lengths.end(), 0);
    if (order.empty())
      return lengths;
    if (order.size() == 1) {
      lengths[order[0]] = 1;
      return lengths;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&counts](std::size_t a, std::size_t b) { return counts[a] < counts[b]; });
    // Nodes: leaves 0..m-1 in sorted order, then the inner ones as they are made.
    const std::size_t m = order.size();
    std::vector<u64> weight(2 * m - 1);
    std::vector<std::size_t> parent(2 * m - 1, 0);
    for (std::size_t i = 0; i < m; ++i)
      weight[i] = counts[order[i]];
    std::size_t leaf = 0;
    std::size_t inner = m;
    std::size_t made = m;
    auto take = [&]() {
      if (leaf < m && (inner >= made || weight[leaf] <= weight[inner]))
        return leaf++;
      return inner++;
    };
    for (; made < 2 * m - 1; ++made) {
      const std::size_t a = take();
      const std::size_t b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = made;
      parent[b] = made;
    }
    // Depths from the root down: a parent is always made after its children.
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (std::size_t i = 2 * m - 1; i-- > 0;) {
      if (i != 2 * m - 2)
        depth[i] = depth[parent[i]] + 1;
      if (i < m)
        deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (std::size_t i = 0; i < m; ++i)
        lengths[order[i]] = depth[i];
      return lengths;
    }
    for (u32& c : counts) {
      if (c > 0)
        c = (c + 1) / 2;
    }
  }
}

// The canonical codes of the lengths (RFC 1951, 3.2.2), each bit-reversed, since the stream takes
// a code's first bit first.
std::vector<u32> canonicalCodes(const std::vector<int>& lengths) {
  std::array<u32, 16> count{};
  for (int l : lengths)
    ++count[static_cast<std::size_t>(l)];
  count[0] = 0;
  std::array<u32, 16> next{};
  u32 code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + count[static_cast<std::size_t>(bits - 1)]) << 1;
    next[static_cast<std::size_t>(bits)] = code;
  }
  std::vector<u32> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const int l = lengths[i];
    if (l == 0)
      continue;
    const u32 c = next[static_cast<std::size_t>(l)]++;
    u32 reversed = 0;
    for (int b = 0; b < l; ++b)
      reversed |= ((c >> b) & 1) << (l - 1 - b);
    codes[i] = reversed;
  }
  return codes;
}

// -- Matches ------------------------------------------------------------------------------------

// The length symbols 257..285: the first length of each and its count of extra bits.
constexpr std::array<int, 29> lengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                            15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                            67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The symbol index (0..28) of each match length 3..258.
constexpr std::array<u8, 259> lengthSymbol = [] {
  std::array<u8, 259> table{};
  for (int s = 0; s < 29; ++s) {
    const int end = s + 1 < 29 ? lengthBase[static_cast<std::size_t>(s + 1)] : 259;
    for (int len = lengthBase[static_cast<std::size_t>(s)]; len < end; ++len)
      table[static_cast<std::size_t>(len)] = static_cast<u8>(s);
  }
  return table;
}();

// The two distances looked at, as distance codes: 1 is code 0; a row back, 161 in 257..384, is
// code 16 with 7 extra bits.
constexpr int runDistanceCode = 0;
constexpr int rowDistanceCode = 16;
constexpr int rowDistanceBase = 257;
static_assert(rowBytes >= rowDistanceBase && rowBytes < 385);

// One step of the stream: a literal byte, or a match of a length at one of the two distances.
struct Token {
  std::uint16_t length;  // 0 for a literal
  u8 value;              // the literal, or 1 for a match a row back
};

// How far the bytes from a and from b agree, up to `most`.
int agreement(const u8* a, const u8* b, int most) {
  int n = 0;
  while (n + 8 <= most) {
    u64 x = 0;
    u64 y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {  // the bytes up to the first that differs agree
      const u64 differ = x ^ y;
      return n + (std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                             : std::countl_zero(differ)) /
                     8;
    }
    n += 8;
  }
  while (n < most && a[n] == b[n])
    ++n;
  return n;
}

}  // namespace

std::string indexedPng(const Framebuffer& frame) {
  // The rows as PNG filters them with filter 0: a zero byte, then the frame's row as it is (two
  // pixels a byte, the left one in the high four bits). They are copied as the matching reaches
  // them, into a window of rows that holds the row above and at least one whole match ahead: no
  // buffer of the whole picture, whose fresh pages would cost more than the copying.
  constexpr int windowRows = 32;
  u8 window[windowRows * rowBytes];
  int first = 0;   // the picture's row at the window's start
  int filled = 0;  // rows in the window
  Adler32 adler;
  auto fill = [&]() {
    for (; filled < windowRows && first + filled < Framebuffer::height; ++filled) {
      u8* row = window + filled * rowBytes;
      row[0] = 0;
      std::memcpy(row + 1, frame.row(first + filled), Framebuffer::rowBytes);
      adler.add(row, rowBytes);
    }
  };
  fill();

  // The matches, greedily: at each place the longer of the run and the row above, from 3 bytes.
  std::vector<Token> tokens;
  tokens.reserve(8192);
  std::vector<u32> literalCounts(286, 0);
  std::vector<u32> distanceCounts(30, 0);
  for (int i = 0; i < rawSize;) {
    const int most = std::min(258, rawSize - i);
    int at = i - first * rowBytes;
    if (at + most > filled * rowBytes) {
      // The window moves on: it keeps the row above this place, then fills up again.
      const int keep = i / rowBytes - 1 - first;
      std::memmove(window, window + keep * rowBytes,
                   static_cast<std::size_t>((filled - keep) * rowBytes));
      first += keep;
      filled -= keep;
      fill();
      at = i - first * rowBytes;
    }
    const u8* here = window + at;
    // The row above wins a tie, so where it gives the longest match there is no run to look for.
    const int above = i >= rowBytes ? agreement(here, here - rowBytes, most) : 0;
    const int run = i >= 1 && above < most ? agreement(here, here - 1, most) : 0;
    const int length = std::max(run, above);
    if (length >= 3) {
      const bool fromAbove = above >= run;
      tokens.push_back({static_cast<std::uint16_t>(length), static_cast<u8>(fromAbove ? 1 : 0)});
      ++literalCounts[257 + lengthSymbol[static_cast<std::size_t>(length)]];
      ++distanceCounts[fromAbove ? rowDistanceCode : runDistanceCode];
      i += length;
    } else {
      tokens.push_back({0, here[0]});
      ++literalCounts[here[0]];
      ++i;
    }
  }
  ++literalCounts[256];  // the end of the block
  // A distance code of its own for each kind, so that the distance code is a complete one.
  distanceCounts[runDistanceCode] += 1;
  distanceCounts[rowDistanceCode] += 1;

  const std::vector<int> literalLengths = codeLengths(literalCounts, 15);
  const std::vector<int> distanceLengths = codeLengths(distanceCounts, 15);
  const std::vector<u32> literalCodes = canonicalCodes(literalLengths);
  const std::vector<u32> distanceCodes = canonicalCodes(distanceLengths);

  // The two codes' lengths as one sequence, with its runs written as repeats (16, 17, 18).
  int hlit = 286;
  while (hlit > 257 && literalLengths[static_cast<std::size_t>(hlit - 1)] == 0)
    --hlit;
  int hdist = 30;
  while (hdist > 1 && distanceLengths[static_cast<std::size_t>(hdist - 1)] == 0)
    --hdist;
  std::vector<int> sequence(literalLengths.begin(), literalLengths.begin() + hlit);
  sequence.insert(sequence.end(), distanceLengths.begin(), distanceLengths.begin() + hdist);
  struct LengthToken {
    u8 symbol;
    u8 extra;
  };
  std::vector<LengthToken> lengthTokens;
  std::vector<u32> lengthCounts(19, 0);
  for (std::size_t i = 0; i < sequence.size();) {
    const int l = sequence[i];
    std::size_t same = 1;
    while (i + same < sequence.size() && sequence[i + same] == l)
      ++same;
    if (l == 0 && same >= 11) {
      const std::size_t n = std::min<std::size_t>(same, 138);
      lengthTokens.push_back({18, static_cast<u8>(n - 11)});
      i += n;
    } else if (l == 0 && same >= 3) {
      lengthTokens.push_back({17, static_cast<u8>(same - 3)});
      i += same;
    } else if (l != 0 && same >= 4) {
      lengthTokens.push_back({static_cast<u8>(l), 0});
      const std::size_t n = std::min<std::size_t>(same - 1, 6);
      lengthTokens.push_back({16, static_cast<u8>(n - 3)});
      i += 1 + n;
    } else {
      lengthTokens.push_back({static_cast<u8>(l), 0});
      ++i;
    }
  }
  for (const LengthToken& t : lengthTokens)
    ++lengthCounts[t.symbol];
  const std::vector<int> lengthLengths = codeLengths(lengthCounts, 7);
  const std::vector<u32> lengthCodes = canonicalCodes(lengthLengths);
  static constexpr std::array<int, 19> lengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && lengthLengths[static_cast<std::size_t>(lengthOrder[hclen - 1])] == 0)
    --hclen;

  // The zlib stream: its header (deflate, a 32 KiB window), one dynamic block, the Adler-32.
  std::string stream = "\x78\x01";
  stream.reserve(16384);
  BitWriter bits(stream);
  bits.put(1, 1);  // the last block
  bits.put(2, 2);  // dynamic Huffman codes
  bits.put(static_cast<u32>(hlit - 257), 5);
  bits.put(static_cast<u32>(hdist - 1), 5);
  bits.put(static_cast<u32>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i)
    bits.put(static_cast<u32>(lengthLengths[static_cast<std::size_t>(lengthOrder[i])]), 3);
  for (const LengthToken& t : lengthTokens) {
    bits.put(lengthCodes[t.symbol], lengthLengths[t.symbol]);
    if (t.symbol == 16)
      bits.put(t.extra, 2);
    else if (t.symbol == 17)
      bits.put(t.extra, 3);
    else if (t.symbol == 18)
      bits.put(t.extra, 7);
  }
  for (const Token& t : tokens) {
    if (t.length == 0) {
      bits.put(literalCodes[t.value], literalLengths[t.value]);
      continue;
    }
    const std::size_t s = lengthSymbol[t.length];
    bits.put(literalCodes[257 + s], literalLengths[257 + s]);
    if (lengthExtra[s] > 0)
      bits.put(static_cast<u32>(t.length - lengthBase[s]), lengthExtra[s]);
    if (t.value == 1) {
      bits.put(distanceCodes[rowDistanceCode], distanceLengths[rowDistanceCode]);
      bits.put(static_cast<u32>(rowBytes - rowDistanceBase), 7);
    } else {
      bits.put(distanceCodes[runDistanceCode], distanceLengths[runDistanceCode]);
    }
  }
  bits.put(literalCodes[256], literalLengths[256]);
  bits.flush();
  putU32(stream, adler.value());

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  putU32(header, Framebuffer::width);
  putU32(header, Framebuffer::height);
  header += '\x04';                // four bits a pixel
  header += '\x03';                // palette indices
  header += std::string(3, '\0');  // deflate, filters of the basic kind, no interlacing
  putChunk(png, "IHDR", header);
  std::string palette;
  for (u32 rgb : paletteRgb) {
    palette += static_cast<char>(rgb >> 16);
    palette += static_cast<char>(rgb >> 8);
    palette += static_cast<char>(rgb);
  }
  putChunk(png, "PLTE", palette);
  putChunk(png, "IDAT", stream);
  putChunk(png, "IEND", "");
  return png;
}

// The listing walks the bits in order and, right after the line of bit 48 or bit 90, appends
// the decoding that the dispatch picks. Bit 48 is decoded by the code that bit 63 carries
// (trimmed, then read as an integer, so " 11 " and "0x0B" both mean 11); a code the table
// does not know gets no decoding at all, not even the dialect-4 fallback, because a peer that
// sends a code means that layout and no other. Bit 90 is always decoded, by the same code
// read from bit 63 whether present or not.

#include "formats/describe/UAFormatISO8583utils.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"
#include "util/UAUtils.h"

namespace {

using Decoder = std::string (*)(const TAFormatISO8583&);

struct CodeDecoder {
  int Code;  // of bit 63
  Decoder Describe;
};

constexpr int kPrivateData = 48;
constexpr int kOriginalData = 90;
constexpr int kCodeBit = 63;
constexpr uint8_t kCodelessDialect = 4;

constexpr std::array kPrivateDataDecoders = {
    CodeDecoder{11, DescribePrivateData11},   CodeDecoder{66, DescribePrivateData66},
    CodeDecoder{121, DescribePrivateData121}, CodeDecoder{122, DescribePrivateData122},
    CodeDecoder{131, DescribePrivateData131}, CodeDecoder{132, DescribePrivateData132},
    CodeDecoder{141, DescribePrivateData141}, CodeDecoder{142, DescribePrivateData132},
    CodeDecoder{151, DescribePrivateData151}, CodeDecoder{152, DescribePrivateData152},
    CodeDecoder{161, DescribePrivateData161}, CodeDecoder{162, DescribePrivateData162},
    CodeDecoder{300, DescribePrivateData300}, CodeDecoder{511, DescribePrivateData511},
    CodeDecoder{512, DescribePrivateData512}, CodeDecoder{521, DescribePrivateData521},
};
static_assert(kPrivateDataDecoders.size() == 16);

// The decoder listed for Code, or nullptr.
Decoder Find(std::span<const CodeDecoder> Table, int Code) {
  const auto row = std::ranges::find(Table, Code, &CodeDecoder::Code);
  return row == Table.end() ? nullptr : row->Describe;
}

// The decoding that follows the line of Bit, empty when none does.
std::string DecodingOf(const TAFormatISO8583& Message, int Bit) {
  if (Bit == kPrivateData) {
    if (Message.HasBit(kCodeBit) && !Message.GetBit(kPrivateData).empty()) {
      const Decoder decoder = Find(kPrivateDataDecoders, describe::PrivateDataCode(Message));
      return decoder ? decoder(Message) : std::string();
    }
    if (Message.FDialect == kCodelessDialect) return DescribePrivateData122(Message);
    return {};
  }
  if (Bit == kOriginalData) return DescribeOriginalData(Message);
  return {};
}

}  // namespace

std::string DescribeBits(const TAFormatISO8583& Message) {
  // Room for the whole text, so that it rarely grows while it is written: a line of 16 bytes
  // around each value, and a decoding, which labels every sub-field, of about three times it.
  size_t room = 128 + Message.Header().size() + 3 * Message.Tailer().size();
  Message.ForEachBit([&room](int N, std::string_view Value) {
    room += 16 + Value.size();
    if (N == kPrivateData || N == kOriginalData) room += 64 + 3 * Value.size();
  });
  std::string text;
  text.reserve(room);
  text.append("ISO Header  : [").append(Message.Header()).append("]");
  text.append("\r\nMessageType : ").append(Message.MessageType());
  text.append("\r\nBitmap      : ");
  const std::string bitmap = Message.GetBitmapText();
  text.append(Message.FBinaryBitmap ? HexDump(bitmap) : bitmap);
  Message.ForEachBit([&](int N, std::string_view Value) {
    // "%3.3d" of the bit number, which is never above 128.
    char line[] = "\r\nBits[000] = [";
    line[7] = static_cast<char>('0' + N / 100);
    line[8] = static_cast<char>('0' + N / 10 % 10);
    line[9] = static_cast<char>('0' + N % 10);
    text.append(line, sizeof line - 1).append(Value).append("]");
    text.append(DecodingOf(Message, N));
  });
  text.append("\r\nISO Tailer  : [").append(HexDump(Message.Tailer())).append("]");
  return text;
}

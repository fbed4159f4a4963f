// tarvexctl describe: the detailed description of one ISO 8583 message, as the format library
// gives it to any holder of a message. The whole input is one wire text, bytes exactly as they
// are (a trailing newline is part of the message and shows in its tailer), or hexadecimal
// pairs with --hex for messages that are hard to type.
//
// Card data is hidden unless asked for: the description of the masked copy is written, so
// neither the bit lines nor the dump of the rebuilt message show a card number in the clear.
// When the message does not parse, --partial still shows how far it got, which is what a user
// needs to find the field that broke it.
//
// The input is bounded: a message of more than a megabyte is no message any dialect reads, and
// reading stops one byte past the cap, so "describe /dev/zero" ends at once instead of
// exhausting memory. Hexadecimal text may carry separators, prefixes and an xxd text column,
// so it gets four times the room before it is decoded.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardMask.h"
#include "report/UDescriptionJson.h"
#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/UHexInput.h"
#include "tools/tarvexctl/UInputFile.h"
#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

constexpr int kDefaultDialect = 1;
constexpr int kLastDialect = 255;

constexpr size_t kMaxMessage = 1048576;
constexpr size_t kMaxHexText = 4 * kMaxMessage;

constexpr char kTooLarge[] = "input larger than 1048576 bytes";
constexpr char kBadHexAt[] = "invalid hexadecimal input at character ";
constexpr char kOddHex[] = "invalid hexadecimal input: odd number of digits";

constexpr const char* kHelp =
    "Usage: tarvexctl describe [OPTIONS] [FILE]\n"
    "\n"
    "Describes one ISO 8583 message in detail: the rebuilt message as hexadecimal pairs, the\n"
    "addresses, then the header, message type, bitmap, every present bit and the tailer, with\n"
    "the private data of bit 48 and the original data of bit 90 decoded field by field.\n"
    "\n"
    "The whole of FILE (or standard input when no FILE is given or FILE is \"-\") is one wire\n"
    "text, taken byte for byte: a trailing newline belongs to the message and shows in its\n"
    "tailer. It may hold at most 1048576 bytes (with --hex, 4194304 characters of text).\n"
    "Lines of the description end with CR LF; on a terminal, control bytes in the values\n"
    "other than those CR LF are shown as \\xHH.\n"
    "\n"
    "Options:\n"
    "  --dialect N       field-length dialect, 0 to 255 (1 unless given; 2, 3 and 4 have\n"
    "                    tables of their own, every other number reads like 1)\n"
    "  --binary-bitmap   the bitmap travels as 8 or 16 raw bytes, not as hexadecimal text\n"
    "  --hex             the input is pairs of hexadecimal digits; blanks, line breaks,\n"
    "                    colons, commas, braces and 0x prefixes are ignored, and xxd and\n"
    "                    xxd -i dumps may be pasted whole\n"
    "  --show-card-data  show card numbers, track and PIN data unmasked (masked by default)\n"
    "  --partial         when the message does not parse, also describe what was parsed\n"
    "                    before the fault (header, message type, bits read so far)\n"
    "  --format FORMAT   text (the default) or json: one JSON object on one line, with the\n"
    "                    rebuilt message, header, message type, bitmap, every present bit\n"
    "                    and the items bits 48 and 90 decode into, then the tailer\n"
    "  --names           name what is listed: the message type's meaning, each bit's data\n"
    "                    element (ISO 8583:1987) and the response code's meaning\n"
    "  -h, --help        show this help\n"
    "\n"
    "Examples:\n"
    "  printf '%s' 0800822000000000000004000000000000001214093000000123301 | tarvexctl describe\n"
    "      describes a network message (0800) with bits 7, 11 and 70\n"
    "  tarvexctl describe --hex --partial message.hex\n"
    "      reads hexadecimal pairs and, should the message not parse, shows what came before\n"
    "      the fault\n"
    "\n"
    "Exit status: 0 described; 1 the message does not parse (the reason on standard error);\n"
    "2 a usage error, input that could not be read or is too large, invalid hexadecimal\n"
    "input, or standard output failed; 141 the reader of standard output went away.\n";

struct TOptions {
  int Dialect = kDefaultDialect;
  bool BinaryBitmap = false;
  bool Hex = false;
  bool ShowCardData = false;
  bool Partial = false;
  TOutputFormat Format = TOutputFormat::Text;
  bool Names = false;
  std::optional<std::string> File;
};

// Decimal digits only, 0 to 255.
std::optional<int> ParseDialect(std::string_view Text) {
  if (Text.empty() || Text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kLastDialect) return std::nullopt;
  return value;
}

TOptionParser Parser(TOptions& Options) {
  TOptionParser parser("describe", kHelp, kFileSyntax);
  parser
      .Value("--dialect",
             [&Options](const std::string& Value) {
               const std::optional<int> dialect = ParseDialect(Value);
               if (!dialect) throw EUsage("invalid dialect '" + Value + "' (0 to 255)");
               Options.Dialect = *dialect;
             })
      .Flag("--binary-bitmap", [&Options] { Options.BinaryBitmap = true; })
      .Flag("--hex", [&Options] { Options.Hex = true; })
      .Flag("--show-card-data", [&Options] { Options.ShowCardData = true; })
      .Flag("--partial", [&Options] { Options.Partial = true; })
      .Value("--format",
             [&Options](const std::string& Value) { Options.Format = ParseOutputFormat(Value); })
      .Flag("--names", [&Options] { Options.Names = true; })
      .Operands([&Options](const std::string& File) {
        if (Options.File) throw EUsage("only one FILE may be given");
        Options.File = File;
      });
  return parser;
}

// Writes Describe() and CR LF, or the JSON line.
void WriteDescription(TStandardOutput& Out, const TAFormatISO8583& Message,
                      const TOptions& Options) {
  std::unique_ptr<TAFormatISO8583> masked;
  const TAFormatISO8583* shown = &Message;
  if (!Options.ShowCardData) {
    masked = MaskCardData(Message);
    shown = masked.get();
  }
  if (Options.Format == TOutputFormat::Json) {
    // Escaped already: nothing in it a terminal could act on.
    Out.Write(DescriptionJson(*shown, Options.Names));
    return;
  }
  std::string text = Options.Names ? DescribeWithNames(*shown) : shown->Describe();
  text += "\r\n";
  Out.WriteShown(text);
}

}  // namespace

int CmdDescribe(const TArgs& Args) {
  TOptions options;
  if (const std::optional<int> status = Parser(options).Parse(Args)) return *status;

  const size_t maxText = options.Hex ? kMaxHexText : kMaxMessage;
  std::optional<std::string> input =
      ReadInput(options.File.value_or(std::string(kStandardInputName)), maxText + 1);
  if (!input) return kExitFailed;
  if (input->size() > maxText) {
    Complain(kTooLarge);
    return kExitFailed;
  }
  if (options.Hex) {
    THexInput hex = ReadHexInput(*input);
    if (hex.BadCharacter != 0) {
      Complain(kBadHexAt + std::to_string(hex.BadCharacter));
      return kExitFailed;
    }
    if (hex.OddDigits) {
      Complain(kOddHex);
      return kExitFailed;
    }
    if (hex.Bytes.size() > kMaxMessage) {
      Complain(kTooLarge);
      return kExitFailed;
    }
    input = std::move(hex.Bytes);
  }

  const std::unique_ptr<TAFormatISO8583> message =
      TAFormatISO8583::Create(static_cast<uint8_t>(options.Dialect));
  message->FBinaryBitmap = options.BinaryBitmap;
  TStandardOutput out;
  try {
    message->Unpack(*input);
  } catch (const EAFormatISO8583& e) {
    Complain(e.what());
    std::fflush(stderr);
    // What was parsed before the fault stays in the message.
    if (options.Partial) WriteDescription(out, *message, options);
    return out.Finish(kExitRejected);
  }
  WriteDescription(out, *message, options);
  return out.Finish(kExitDone);
}

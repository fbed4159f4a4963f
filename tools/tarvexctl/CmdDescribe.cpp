// tarvexctl describe: the detailed description of one ISO 8583 message, as the format library
// gives it to any holder of a message. The whole input is one wire text, bytes exactly as they
// are (a trailing newline is part of the message and shows in its tailer), or hexadecimal
// pairs with --hex for messages that are hard to type.
//
// Card data is hidden unless asked for: the description of the masked copy is written, so
// neither the bit lines nor the dump of the rebuilt message show a card number in the clear.
// When the message does not parse, --partial still shows how far it got, which is what a user
// needs to find the field that broke it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/UAFormatISO8583.h"
#include "masking/UCardMask.h"
#include "platform/IntConv.h"
#include "tools/tarvexctl/Commands.h"

namespace {

constexpr int kDone = 0;
constexpr int kRejected = 1;
constexpr int kFailed = 2;

constexpr std::string_view kStandardInputName = "-";
constexpr const char* kStandardInputLabel = "standard input";
constexpr int kDefaultDialect = 1;
constexpr int kLastDialect = 255;

constexpr const char* kHelp =
    "Usage: tarvexctl describe [OPTIONS] [FILE]\n"
    "\n"
    "Describes one ISO 8583 message in detail: the rebuilt message as hexadecimal pairs, the\n"
    "addresses, then the header, message type, bitmap, every present bit and the tailer, with\n"
    "the private data of bit 48 and the original data of bit 90 decoded field by field.\n"
    "\n"
    "The whole of FILE (or standard input when no FILE is given or FILE is \"-\") is one wire\n"
    "text, taken byte for byte: a trailing newline belongs to the message and shows in its\n"
    "tailer. Lines of the description end with CR LF.\n"
    "\n"
    "Options:\n"
    "  --dialect N       field-length dialect, 0 to 255 (1 unless given; 2, 3 and 4 have\n"
    "                    tables of their own, every other number reads like 1)\n"
    "  --binary-bitmap   the bitmap travels as 8 or 16 raw bytes, not as hexadecimal text\n"
    "  --hex             the input is pairs of hexadecimal digits; whitespace is ignored\n"
    "  --show-card-data  show card numbers, track and PIN data unmasked (masked by default)\n"
    "  --partial         when the message does not parse, also describe what was parsed\n"
    "                    before the fault (header, message type, bits read so far)\n"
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
    "2 a usage error, input that could not be read, or invalid hexadecimal input.\n";

struct TOptions {
  int Dialect = kDefaultDialect;
  bool BinaryBitmap = false;
  bool Hex = false;
  bool ShowCardData = false;
  bool Partial = false;
  std::optional<std::string> File;
};

int UsageError(const std::string& Message) {
  std::fprintf(stderr, "tarvexctl describe: %s\n", Message.c_str());
  std::fputs("Run 'tarvexctl describe --help' for usage.\n", stderr);
  return kFailed;
}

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

// Parses Args into Options; on a usage error reports it and returns its status.
std::optional<int> ParseArgs(const TArgs& Args, TOptions& Options) {
  bool optionsEnded = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (optionsEnded || arg == kStandardInputName || arg.empty() || arg[0] != '-') {
      if (Options.File) return UsageError("only one FILE may be given");
      Options.File = arg;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--dialect" || arg.starts_with("--dialect=")) {
      std::string value;
      if (arg == "--dialect") {
        if (i + 1 == Args.size()) return UsageError("option '--dialect' needs a value");
        value = Args[++i];
      } else {
        value = arg.substr(std::string_view("--dialect=").size());
      }
      const std::optional<int> dialect = ParseDialect(value);
      if (!dialect) return UsageError("invalid dialect '" + value + "' (0 to 255)");
      Options.Dialect = *dialect;
    } else if (arg == "--binary-bitmap") {
      Options.BinaryBitmap = true;
    } else if (arg == "--hex") {
      Options.Hex = true;
    } else if (arg == "--show-card-data") {
      Options.ShowCardData = true;
    } else if (arg == "--partial") {
      Options.Partial = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return kDone;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  return std::nullopt;
}

// The whole of the named file or of standard input; reports a failure and gives nothing.
std::optional<std::string> ReadAll(const std::string& Name) {
  const bool isStdin = Name == kStandardInputName;
  const char* label = isStdin ? kStandardInputLabel : Name.c_str();
  const int fd = isStdin ? STDIN_FILENO : open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tarvexctl: %s: %s\n", label, std::strerror(errno));
    return std::nullopt;
  }
  std::string text;
  char block[64 * 1024];
  std::optional<std::string> result;
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "tarvexctl: %s: %s\n", label, std::strerror(errno));
      break;
    }
    if (got == 0) {
      result = std::move(text);
      break;
    }
    text.append(block, static_cast<size_t>(got));
  }
  if (!isStdin) close(fd);
  return result;
}

bool IsSpace(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
}

// Pairs of hexadecimal digits, whitespace anywhere ignored (between the two digits of a pair
// too); nothing for an odd number of digits or any other character.
std::optional<std::string> FromHex(std::string_view Text) {
  std::string bytes;
  int high = -1;
  for (char c : Text) {
    if (IsSpace(c)) continue;
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

// Writes Describe() and CR LF; reports a failed write.
bool WriteDescription(const TAFormatISO8583& Message, bool ShowCardData) {
  std::string text;
  if (ShowCardData)
    text = Message.Describe();
  else
    text = MaskCardData(Message)->Describe();
  text += "\r\n";
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tarvexctl: standard output: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int CmdDescribe(const TArgs& Args) {
  TOptions options;
  if (const std::optional<int> status = ParseArgs(Args, options)) return *status;

  std::optional<std::string> input =
      ReadAll(options.File.value_or(std::string(kStandardInputName)));
  if (!input) return kFailed;
  if (options.Hex) {
    input = FromHex(*input);
    if (!input) {
      std::fputs("tarvexctl: invalid hexadecimal input\n", stderr);
      return kFailed;
    }
  }

  const std::unique_ptr<TAFormatISO8583> message =
      TAFormatISO8583::Create(static_cast<uint8_t>(options.Dialect));
  message->FBinaryBitmap = options.BinaryBitmap;
  try {
    message->Unpack(*input);
  } catch (const EAFormatISO8583& e) {
    std::fprintf(stderr, "tarvexctl: %s\n", e.what());
    std::fflush(stderr);
    // What was parsed before the fault stays in the message.
    if (options.Partial && !WriteDescription(*message, options.ShowCardData)) return kFailed;
    return kRejected;
  }
  return WriteDescription(*message, options.ShowCardData) ? kDone : kFailed;
}

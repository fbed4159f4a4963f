// The commands of tarvexctl were written one by one and their usage errors differ in wording
// ("unknown option", "bad option", "unknown argument") and in whether "--" ends the options.
// Scripts and users know those texts, so a TSyntax keeps each command's wording while the
// reading itself is done here, once: options in the order given, the first problem reported,
// help honoured only when it comes before any problem.
//
// A general-purpose parser was tried for this and set aside: it reports problems by kind after
// reading everything (so the first problem in argument order is lost), takes the next argument
// for an empty "--name=", and splits "-hx" into two flags; keeping today's texts around it took
// more code than this file.

#include "tools/tarvexctl/UOptions.h"

#include <cstdio>

#include "tools/tarvexctl/UStandardOutput.h"

namespace {

constexpr std::string_view kHelpShort = "-h";
constexpr std::string_view kHelpLong = "--help";
constexpr std::string_view kEndOfOptions = "--";
constexpr std::string_view kBadFormat = "invalid format '{}' (text or json)";

bool IsOperand(const std::string& Arg) {
  return Arg.size() < 2 || Arg[0] != '-';
}

}  // namespace

TOptionParser::TOptionParser(std::string_view Command, std::string Help, const TSyntax& Syntax)
    : FCommand(Command), FHelp(std::move(Help)), FSyntax(Syntax) {}

TOptionParser& TOptionParser::Flag(std::string_view Name, std::function<void()> Set) {
  FOptions.push_back({Name, false, [Set = std::move(Set)](const std::string&) { Set(); }, {}});
  return *this;
}

TOptionParser& TOptionParser::Value(std::string_view Name,
                                    std::function<void(const std::string&)> Set,
                                    std::string_view MissingValue) {
  FOptions.push_back({Name, true, std::move(Set), MissingValue});
  return *this;
}

TOptionParser& TOptionParser::Operands(std::function<void(const std::string&)> Take) {
  FOperands = std::move(Take);
  return *this;
}

const TOptionParser::TOption* TOptionParser::Find(std::string_view Name) const {
  for (const TOption& option : FOptions)
    if (option.Name == Name) return &option;
  return nullptr;
}

bool TOptionParser::ParseArgs(const TArgs& Args) const {
  bool optionsEnded = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (optionsEnded || IsOperand(arg)) {
      if (!FOperands) throw EUsage(FillIn(FSyntax.UnknownOption, arg));
      FOperands(arg);
      continue;
    }
    if (arg == kEndOfOptions && FSyntax.DoubleDashEndsOptions) {
      optionsEnded = true;
      continue;
    }
    if (arg == kHelpShort || arg == kHelpLong) return true;
    if (const TOption* option = Find(arg)) {
      if (!option->TakesValue) {
        option->Set({});
      } else if (i + 1 < Args.size()) {
        option->Set(Args[++i]);
      } else {
        throw EUsage(FillIn(
            option->MissingValue.empty() ? FSyntax.MissingValue : option->MissingValue, arg));
      }
      continue;
    }
    const size_t equals = arg.find('=');
    const TOption* option = arg.starts_with("--") && equals != std::string::npos
                                ? Find(arg.substr(0, equals))
                                : nullptr;
    if (!option || !option->TakesValue) throw EUsage(FillIn(FSyntax.UnknownOption, arg));
    option->Set(arg.substr(equals + 1));
  }
  return false;
}

std::optional<int> TOptionParser::Parse(const TArgs& Args) const {
  try {
    if (!ParseArgs(Args)) return std::nullopt;
  } catch (const EUsage& e) {
    return Fail(e.what());
  }
  TStandardOutput out;
  out.Write(FHelp);
  return out.Finish(kExitDone);
}

int TOptionParser::Fail(std::string_view Problem) const {
  return UsageError(FCommand, Problem);
}

int UsageError(std::string_view Command, std::string_view Problem) {
  std::fprintf(stderr, "tarvexctl %.*s: %.*s\nRun 'tarvexctl %.*s --help' for usage.\n",
               static_cast<int>(Command.size()), Command.data(), static_cast<int>(Problem.size()),
               Problem.data(), static_cast<int>(Command.size()), Command.data());
  return kExitFailed;
}

std::string FillIn(std::string_view Text, std::string_view Argument) {
  std::string filled(Text);
  const size_t at = filled.find("{}");
  if (at != std::string::npos) filled.replace(at, 2, Argument);
  return filled;
}

std::optional<int> ParseCount(std::string_view Text, int Min) {
  if (Text.empty() || Text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < Min) return std::nullopt;
  return value;
}

TOutputFormat ParseOutputFormat(std::string_view Text) {
  if (Text == "text") return TOutputFormat::Text;
  if (Text == "json") return TOutputFormat::Json;
  throw EUsage(FillIn(kBadFormat, Text));
}

#pragma once
// The command line of every tarvexctl command: options read in the order given, one form for
// usage errors, and the one form of every other complaint on standard error.
//
// Standard library only, so that its tests need no event loop.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tarvexctl/Commands.h"

// A usage problem of one command; what() is the text after "tarvexctl COMMAND: ". Option
// handlers throw it to reject a value; TOptionParser::Parse reports it.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a command speaks of arguments it does not take. "{}" in a text stands for the argument.
struct TSyntax {
  std::string_view UnknownOption;  // an option the command does not have
  std::string_view MissingValue;   // an option that needs a value came last
  bool DoubleDashEndsOptions = true;
};

// The syntax of decode and describe.
inline constexpr TSyntax kFileSyntax{"unknown option '{}'", "option '{}' needs a value", true};

// The options and operands of one command, and what to do with each.
//
// An argument is an operand when it is "-", empty, does not begin with "-", or comes after
// "--" (where the syntax lets "--" end the options); every other argument must be one of the
// options, "-h" or "--help". A value option takes the next argument whatever it looks like,
// or what follows "=" in "--name=value" (an empty value included). A flag takes no value:
// "--flag=x" is an unknown option.
class TOptionParser {
 public:
  TOptionParser(std::string_view Command, std::string Help, const TSyntax& Syntax);

  TOptionParser& Flag(std::string_view Name, std::function<void()> Set);
  // MissingValue, when given, replaces the syntax's text for this option.
  TOptionParser& Value(std::string_view Name, std::function<void(const std::string&)> Set,
                       std::string_view MissingValue = {});
  // Without an operand handler an operand is reported as an unknown option.
  TOptionParser& Operands(std::function<void(const std::string&)> Take);

  // Reads Args in order, calling the handlers. The first problem ends the reading, so "--help"
  // before a problem shows the help and after it does not. Nothing when the command goes on;
  // otherwise its exit status: kExitDone after the help went to standard output (or the status
  // of TStandardOutput when it could not), kExitFailed after a usage error (a problem of the
  // parser's or an EUsage from a handler) went to standard error.
  std::optional<int> Parse(const TArgs& Args) const;

  // Reports Problem as a usage error of this command; kExitFailed.
  int Fail(std::string_view Problem) const;

 private:
  struct TOption {
    std::string_view Name;
    bool TakesValue;
    std::function<void(const std::string&)> Set;
    std::string_view MissingValue;
  };

  const TOption* Find(std::string_view Name) const;
  // True when the help was asked for before any problem.
  bool ParseArgs(const TArgs& Args) const;

  std::string_view FCommand;
  std::string FHelp;
  TSyntax FSyntax;
  std::vector<TOption> FOptions;
  std::function<void(const std::string&)> FOperands;
};

// "tarvexctl COMMAND: PROBLEM" and the way to the command's help on standard error;
// kExitFailed.
int UsageError(std::string_view Command, std::string_view Problem);

// Text with the first "{}" replaced by Argument.
std::string FillIn(std::string_view Text, std::string_view Argument);

// A decimal count for an option, from Min on; nothing when the text is anything else.
std::optional<int> ParseCount(std::string_view Text, int Min);

// What --format chooses: the text the console logs, or JSON Lines.
enum class TOutputFormat { Text, Json };
// "text" or "json"; throws EUsage for anything else.
TOutputFormat ParseOutputFormat(std::string_view Text);

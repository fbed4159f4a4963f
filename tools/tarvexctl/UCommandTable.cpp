// One table holds the commands, their order in the list and the summary each shows there, so a
// new command is one row.

#include "tools/tarvexctl/UCommandTable.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

struct TCommandRow {
  std::string_view Name;
  int (*Run)(const TArgs&);
  std::string_view Summary;
};

constexpr std::array kCommands{
    TCommandRow{"decode", CmdDecode, "decode trace files into records, as the console logs them"},
    TCommandRow{"stats", CmdStats, "count, pair and time the messages of trace files"},
    TCommandRow{"describe", CmdDescribe, "describe one ISO 8583 message in detail"},
    TCommandRow{"feed", CmdFeed, "poke a trace into a running service"},
    TCommandRow{"poke", CmdPoke, "poke one text into an item"},
    TCommandRow{"request", CmdRequest, "read an item once"},
    TCommandRow{"watch", CmdWatch, "print every change of items (hot links)"},
    TCommandRow{"execute", CmdExecute, "send an execute command"},
    TCommandRow{"clear-history", CmdClearHistory,
                "have serve clear its history (the window ignores it)"},
    TCommandRow{"clear-all", CmdClearAll,
                "as clear-history, and serve logs \"Tarvex Log Cleared\""},
    TCommandRow{"stop", CmdStop, "have serve send the stop request (the window ignores it)"},
    TCommandRow{"serve", CmdServe, "run the console without a window"},
};

constexpr std::string_view kHelpCommand = "help";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kHelpShort = "-h";
constexpr std::string_view kVersionOption = "--version";

std::string Usage() {
  std::string text =
      "Usage: tarvexctl COMMAND [OPTIONS] [ARGS]\n"
      "\n"
      "Reads ISO 8583 traffic: decodes traces offline, describes single messages, and talks to\n"
      "the Tarvex conversation service.\n"
      "\n"
      "Commands:\n";
  constexpr size_t kNameColumn = 13;
  for (const TCommandRow& c : kCommands) {
    text += "  ";
    text += c.Name;
    if (c.Name.size() < kNameColumn) text.append(kNameColumn - c.Name.size(), ' ');
    text += ' ';
    text += c.Summary;
    text += '\n';
  }
  text += "\nRun 'tarvexctl COMMAND --help' for the options of a command.\n";
  return text;
}

int UsageToStandardError() {
  std::fputs(Usage().c_str(), stderr);
  return kExitFailed;
}

int ToStandardOutput(std::string_view Text) {
  TStandardOutput out;
  out.Write(Text);
  return out.Finish(kExitDone);
}

const TCommandRow* Find(std::string_view Name) {
  for (const TCommandRow& c : kCommands)
    if (c.Name == Name) return &c;
  return nullptr;
}

int UnknownCommand(const char* Name) {
  std::fprintf(stderr, "tarvexctl: unknown command '%s'\n", Name);
  return UsageToStandardError();
}

}  // namespace

int RunTarvexctl(int Argc, char** Argv) {
  // A reader that has gone must show as EPIPE on the write, which every command turns into a
  // quiet end, rather than kill the process halfway through its clean-up.
  std::signal(SIGPIPE, SIG_IGN);
  if (Argc < 2) return UsageToStandardError();
  const std::string_view name = Argv[1];
  if (name == kVersionOption) return ToStandardOutput("tarvexctl " TARVEX_VERSION "\n");
  if (name == kHelpCommand && Argc > 2) {
    const TCommandRow* command = Find(Argv[2]);
    return command ? command->Run({std::string(kHelpOption)}) : UnknownCommand(Argv[2]);
  }
  if (name == kHelpOption || name == kHelpShort || name == kHelpCommand)
    return ToStandardOutput(Usage());
  if (const TCommandRow* command = Find(name)) return command->Run(TArgs(Argv + 2, Argv + Argc));
  return UnknownCommand(Argv[1]);
}

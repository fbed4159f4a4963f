// One table holds the commands, their order in the list and the summary each shows there, so a
// new command is one row.

#include "tools/tarvexctl/UCommandTable.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "tools/tarvexctl/Commands.h"

namespace {

struct TCommandRow {
  std::string_view Name;
  int (*Run)(const TArgs&);
  std::string_view Summary;
};

constexpr std::array kCommands{
    TCommandRow{"decode", CmdDecode, "decode trace files into records, as the console logs them"},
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

void Usage(std::FILE* To) {
  std::fputs(
      "Usage: tarvexctl COMMAND [OPTIONS] [ARGS]\n"
      "\n"
      "Reads ISO 8583 traffic: decodes traces offline, describes single messages, and talks to\n"
      "the Tarvex conversation service.\n"
      "\n"
      "Commands:\n",
      To);
  for (const TCommandRow& c : kCommands)
    std::fprintf(To, "  %-13.*s %.*s\n", static_cast<int>(c.Name.size()), c.Name.data(),
                 static_cast<int>(c.Summary.size()), c.Summary.data());
  std::fputs("\nRun 'tarvexctl COMMAND --help' for the options of a command.\n", To);
}

const TCommandRow* Find(std::string_view Name) {
  for (const TCommandRow& c : kCommands)
    if (c.Name == Name) return &c;
  return nullptr;
}

int UnknownCommand(const char* Name) {
  std::fprintf(stderr, "tarvexctl: unknown command '%s'\n", Name);
  Usage(stderr);
  return kExitFailed;
}

}  // namespace

int RunTarvexctl(int Argc, char** Argv) {
  if (Argc < 2) {
    Usage(stderr);
    return kExitFailed;
  }
  const std::string_view name = Argv[1];
  if (name == kVersionOption) {
    std::puts("tarvexctl " TARVEX_VERSION);
    return kExitDone;
  }
  if (name == kHelpCommand && Argc > 2) {
    const TCommandRow* command = Find(Argv[2]);
    return command ? command->Run({std::string(kHelpOption)}) : UnknownCommand(Argv[2]);
  }
  if (name == kHelpOption || name == kHelpShort || name == kHelpCommand) {
    Usage(stdout);
    return kExitDone;
  }
  if (const TCommandRow* command = Find(name)) return command->Run(TArgs(Argv + 2, Argv + Argc));
  return UnknownCommand(Argv[1]);
}

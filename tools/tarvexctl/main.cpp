// tarvexctl: the command-line companion of the Tarvex console. The command table below is the
// whole of the dispatch; every command parses its own options.

#include <array>
#include <cstdio>
#include <string_view>

#include "tools/tarvexctl/Commands.h"

namespace {

struct Command {
  std::string_view Name;
  int (*Run)(const TArgs&);
  std::string_view Summary;
};

constexpr std::array kCommands{
    Command{"decode", CmdDecode, "decode trace files into records, as the console logs them"},
    Command{"describe", CmdDescribe, "describe one ISO 8583 message in detail"},
    Command{"feed", CmdFeed, "poke a trace into a running service"},
    Command{"poke", CmdPoke, "poke one text into an item"},
    Command{"request", CmdRequest, "read an item once"},
    Command{"watch", CmdWatch, "print every change of items (hot links)"},
    Command{"execute", CmdExecute, "send an execute command"},
    Command{"serve", CmdServe, "run the console without a window"},
};

void Usage(std::FILE* To) {
  std::fputs(
      "Usage: tarvexctl COMMAND [OPTIONS] [ARGS]\n"
      "\n"
      "Reads ISO 8583 traffic: decodes traces offline, describes single messages, and talks to\n"
      "the Tarvex conversation service.\n"
      "\n"
      "Commands:\n",
      To);
  for (const Command& c : kCommands)
    std::fprintf(To, "  %-10.*s %.*s\n", static_cast<int>(c.Name.size()), c.Name.data(),
                 static_cast<int>(c.Summary.size()), c.Summary.data());
  std::fputs("\nRun 'tarvexctl COMMAND --help' for the options of a command.\n", To);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    Usage(stdout);
    return 0;
  }
  for (const Command& c : kCommands) {
    if (c.Name == name) return c.Run(TArgs(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "tarvexctl: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}

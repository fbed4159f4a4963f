// tarvexctl's first argument: the command list, the version, help for one command, and what
// is not a command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ProcessRunner.h"

namespace {

const std::string kList =
    "Usage: tarvexctl COMMAND [OPTIONS] [ARGS]\n"
    "\n"
    "Reads ISO 8583 traffic: decodes traces offline, describes single messages, and talks to\n"
    "the Tarvex conversation service.\n"
    "\n"
    "Commands:\n"
    "  decode        decode trace files into records, as the console logs them\n"
    "  stats         count, pair and time the messages of trace files\n"
    "  describe      describe one ISO 8583 message in detail\n"
    "  feed          poke a trace into a running service\n"
    "  poke          poke one text into an item\n"
    "  request       read an item once\n"
    "  watch         print every change of items (hot links)\n"
    "  execute       send an execute command\n"
    "  clear-history have serve clear its history (the window ignores it)\n"
    "  clear-all     as clear-history, and serve logs \"Tarvex Log Cleared\"\n"
    "  stop          have serve send the stop request (the window ignores it)\n"
    "  serve         run the console without a window\n"
    "\n"
    "Run 'tarvexctl COMMAND --help' for the options of a command.\n";

TEST(Dispatch, ListVersionAndUnknownCommands) {
  struct Row {
    std::vector<std::string> Args;
    int Status;
    std::string Out;
    std::string Err;
  };
  const Row rows[] = {
      {{"--help"}, 0, kList, ""},
      {{"-h"}, 0, kList, ""},
      {{"help"}, 0, kList, ""},
      {{}, 2, "", kList},
      {{"--version"}, 0, "tarvexctl 1.0\n", ""},
      {{"nope"}, 2, "", "tarvexctl: unknown command 'nope'\n" + kList},
      {{"help", "nope"}, 2, "", "tarvexctl: unknown command 'nope'\n" + kList},
      // Names are exact.
      {{"Decode"}, 2, "", "tarvexctl: unknown command 'Decode'\n" + kList},
      {{"--decode"}, 2, "", "tarvexctl: unknown command '--decode'\n" + kList},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Args.empty() ? "(none)" : row.Args[0] + " ...");
    const ProcessResult r = RunTarvexctl(row.Args);
    EXPECT_EQ(r.Status, row.Status);
    EXPECT_EQ(r.Out, row.Out);
    EXPECT_EQ(r.Err, row.Err);
  }
}

// "help COMMAND" is "COMMAND --help" for every command in the list.
TEST(Dispatch, HelpForOneCommand) {
  for (const char* command : {"decode", "stats", "describe", "feed", "poke", "request", "watch",
                              "execute", "clear-history", "clear-all", "stop", "serve"}) {
    SCOPED_TRACE(command);
    const ProcessResult direct = RunTarvexctl({command, "--help"});
    const ProcessResult viaHelp = RunTarvexctl({"help", command});
    EXPECT_EQ(viaHelp.Status, 0);
    EXPECT_EQ(viaHelp.Err, "");
    EXPECT_TRUE(viaHelp.Out.starts_with(std::string("Usage: tarvexctl ") + command)) << viaHelp.Out;
    EXPECT_EQ(viaHelp.Out, direct.Out);
  }
}

}  // namespace

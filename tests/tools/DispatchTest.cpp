// tarvexctl's first argument: the command list, the version, help for one command, and what
// is not a command.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/ProcessRunner.h"

namespace {

// Runs tarvexctl as a child process and compares its exit status, standard output and standard
// error with fixed text. The command list below is both what the help rows expect and the tail of
// the unknown command errors, so a change to the program's list has to be made here too. One test
// compares the two ways of asking for a command's help. The last copies the binary into a
// directory of its own to see which commands still run there, then calls the service program
// directly.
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
  // The list goes to standard output with 0 when it is asked for, and to standard error with 2
  // otherwise; no argument at all counts as an error. For "help nope" the name reported is the
  // second argument.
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
  // The names are not taken from kList, so a command added there has to be added here as well.
  for (const char* command : {"decode", "stats", "describe", "feed", "poke", "request", "watch",
                              "execute", "clear-history", "clear-all", "stop", "serve"}) {
    SCOPED_TRACE(command);
    const ProcessResult direct = RunTarvexctl({command, "--help"});
    const ProcessResult viaHelp = RunTarvexctl({"help", command});
    EXPECT_EQ(viaHelp.Status, 0);
    EXPECT_EQ(viaHelp.Err, "");
    // Two empty outputs would also be equal; the start of the text shows that it is this command's
    // help.
    EXPECT_TRUE(viaHelp.Out.starts_with(std::string("Usage: tarvexctl ") + command)) << viaHelp.Out;
    EXPECT_EQ(viaHelp.Out, direct.Out);
  }
}

// The commands that talk to the service run in tarvexctl-service, which tarvexctl looks for in
// its own directory only; the offline commands need nothing beside tarvexctl.
TEST(Dispatch, ServiceCommandsRunInTheProgramBesideTarvexctl) {
  namespace fs = std::filesystem;
  const fs::path alone =
      fs::temp_directory_path() / ("tarvexctl_alone_" + std::to_string(getpid()));
  fs::create_directories(alone);
  const fs::path copy = alone / "tarvexctl";
  fs::copy_file(TarvexctlPath(), copy, fs::copy_options::overwrite_existing);

  const ProcessResult offline = RunProcess(copy.string(), {"describe", "--help"});
  EXPECT_EQ(offline.Status, 0);
  EXPECT_TRUE(offline.Out.starts_with("Usage: tarvexctl describe")) << offline.Out;

  // Help in both forms and a plain command fail alike: even the help of a service command needs
  // the service program.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"serve", "--help"}, {"help", "feed"}, {"stop"}}) {
    SCOPED_TRACE(args[0]);
    const ProcessResult r = RunProcess(copy.string(), args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Out, "");
    // The whole path is compared: it lies beside the copy, not beside the original binary, where
    // the service program does exist.
    EXPECT_EQ(r.Err, "tarvexctl: cannot run " + (alone / "tarvexctl-service").string() +
                         ": No such file or directory\n");
  }
  fs::remove_all(alone);

  // Called on its own, the service program runs its commands and refuses the rest.
  const std::string service = (fs::path(TarvexctlPath()).parent_path() / "tarvexctl-service");
  EXPECT_EQ(RunProcess(service, {"poke", "--help"}).Out, RunTarvexctl({"poke", "--help"}).Out);
  // decode is a tarvexctl command but an offline one, so it is refused here. Without arguments the
  // name between the quotes is empty.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decode"}, std::vector<std::string>{}}) {
    const ProcessResult r = RunProcess(service, args);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, "tarvexctl-service: not a service command: '" +
                         (args.empty() ? std::string() : args[0]) + "'; see tarvexctl --help\n");
  }
}

}  // namespace

// One table holds the commands, their order in the list and the summary each shows there, so a
// new command is one row.
//
// The commands that talk to the service need Qt, whose libraries take several times longer to
// load than a short decode or a describe takes to run. They live in the program beside this one
// (UServiceCommands.h), which this one becomes for them: the same process, arguments, standard
// streams and exit status. Only the program in this one's own directory is run, never one found
// through PATH or the working directory.

#include "tools/tarvexctl/UCommandTable.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

struct TCommandRow {
  std::string_view Name;
  // Null for a command of the service program.
  int (*Run)(const TArgs&);
  std::string_view Summary;
};

constexpr std::array kCommands{
    TCommandRow{"decode", CmdDecode, "decode trace files into records, as the console logs them"},
    TCommandRow{"stats", CmdStats, "count, pair and time the messages of trace files"},
    TCommandRow{"describe", CmdDescribe, "describe one ISO 8583 message in detail"},
    TCommandRow{"feed", nullptr, "poke a trace into a running service"},
    TCommandRow{"poke", nullptr, "poke one text into an item"},
    TCommandRow{"request", nullptr, "read an item once"},
    TCommandRow{"watch", nullptr, "print every change of items (hot links)"},
    TCommandRow{"execute", nullptr, "send an execute command"},
    TCommandRow{"clear-history", nullptr, "have serve clear its history (the window ignores it)"},
    TCommandRow{"clear-all", nullptr, "as clear-history, and serve logs \"Tarvex Log Cleared\""},
    TCommandRow{"stop", nullptr, "have serve send the stop request (the window ignores it)"},
    TCommandRow{"serve", nullptr, "run the console without a window"},
};

// The program that runs the commands of the rows without Run.
constexpr std::string_view kServiceProgram = "tarvexctl-service";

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

// Becomes the service program running Command with Args; returns only when that fails. The
// program is looked for beside the one running, as the kernel names it.
int RunInServiceProgram(const char* Argv0, std::string_view Command, const TArgs& Args) {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) {
    std::fprintf(stderr, "tarvexctl: cannot find %s: %s\n", std::string(kServiceProgram).c_str(),
                 n < 0 ? std::strerror(errno) : "the program's own path is unknown");
    return kExitFailed;
  }
  path.resize(static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + std::string(kServiceProgram);

  std::vector<std::string> texts{Argv0, std::string(Command)};
  texts.insert(texts.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(path.c_str(), argv.data());
  std::fprintf(stderr, "tarvexctl: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
  return kExitFailed;
}

int Run(const TCommandRow& Command, const char* Argv0, const TArgs& Args) {
  return Command.Run ? Command.Run(Args) : RunInServiceProgram(Argv0, Command.Name, Args);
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
    return command ? Run(*command, Argv[0], {std::string(kHelpOption)}) : UnknownCommand(Argv[2]);
  }
  if (name == kHelpOption || name == kHelpShort || name == kHelpCommand)
    return ToStandardOutput(Usage());
  if (const TCommandRow* command = Find(name))
    return Run(*command, Argv[0], TArgs(Argv + 2, Argv + Argc));
  return UnknownCommand(Argv[1]);
}

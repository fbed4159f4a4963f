// Only the commands that need Qt are here: what tarvexctl runs itself stays free of it
// (UCommandTable.cpp), and the list and help of every command stay there.

#include "tools/tarvexctl/UServiceCommands.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "tools/tarvexctl/Commands.h"

namespace {

struct TServiceRow {
  std::string_view Name;
  int (*Run)(const TArgs&);
};

constexpr std::array kServiceCommands{
    TServiceRow{"feed", CmdFeed},          TServiceRow{"poke", CmdPoke},
    TServiceRow{"request", CmdRequest},    TServiceRow{"watch", CmdWatch},
    TServiceRow{"execute", CmdExecute},    TServiceRow{"clear-history", CmdClearHistory},
    TServiceRow{"clear-all", CmdClearAll}, TServiceRow{"stop", CmdStop},
    TServiceRow{"serve", CmdServe},
};

}  // namespace

int RunServiceCommand(int Argc, char** Argv) {
  // As tarvexctl: a reader that has gone shows as EPIPE on the write.
  std::signal(SIGPIPE, SIG_IGN);
  if (Argc >= 2) {
    const std::string_view name = Argv[1];
    for (const TServiceRow& c : kServiceCommands)
      if (c.Name == name) return c.Run(TArgs(Argv + 2, Argv + Argc));
  }
  std::fprintf(stderr, "tarvexctl-service: not a service command: '%s'; see tarvexctl --help\n",
               Argc >= 2 ? Argv[1] : "");
  return kExitFailed;
}

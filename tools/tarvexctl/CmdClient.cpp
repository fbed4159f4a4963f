#include <cstdio>

#include "tools/tarvexctl/Commands.h"

namespace {
int NotYet() {
  std::fputs("tarvexctl: the client commands are not built yet\n", stderr);
  return 2;
}
}  // namespace

int CmdFeed(const TArgs&) { return NotYet(); }
int CmdPoke(const TArgs&) { return NotYet(); }
int CmdRequest(const TArgs&) { return NotYet(); }
int CmdWatch(const TArgs&) { return NotYet(); }
int CmdExecute(const TArgs&) { return NotYet(); }

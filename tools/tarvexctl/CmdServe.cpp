#include <cstdio>

#include "tools/tarvexctl/Commands.h"

int CmdServe(const TArgs&) {
  std::fputs("tarvexctl: serve is not built yet\n", stderr);
  return 2;
}

#include <cstdio>

#include "tools/tarvexctl/Commands.h"

int CmdDecode(const TArgs&) {
  std::fputs("tarvexctl: decode is not built yet\n", stderr);
  return 2;
}

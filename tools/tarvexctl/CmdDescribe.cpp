#include <cstdio>

#include "tools/tarvexctl/Commands.h"

int CmdDescribe(const TArgs&) {
  std::fputs("tarvexctl: describe is not built yet\n", stderr);
  return 2;
}

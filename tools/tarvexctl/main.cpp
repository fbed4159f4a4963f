// tarvexctl: the command-line companion of the Tarvex console.

#include "tools/tarvexctl/UCommandTable.h"

int main(int argc, char** argv) {
  return RunTarvexctl(argc, argv);
}

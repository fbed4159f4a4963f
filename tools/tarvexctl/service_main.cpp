// tarvexctl-service: the commands of tarvexctl that talk to the service, which tarvexctl runs.

#include "tools/tarvexctl/UServiceCommands.h"

int main(int argc, char** argv) {
  return RunServiceCommand(argc, argv);
}

#pragma once
// The dispatch of tarvexctl-service, the program that runs tarvexctl's commands which talk to
// the service (feed, poke, request, watch, execute, clear-history, clear-all, stop, serve).
// tarvexctl becomes it for those commands, so it is called as tarvexctl is:
//
//   tarvexctl-service COMMAND [ARGS]    runs COMMAND, one of the above
//
// Anything else is reported on standard error, status 2.

// Runs the command that argv names; its exit status.
int RunServiceCommand(int Argc, char** Argv);

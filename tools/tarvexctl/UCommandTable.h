#pragma once
// The dispatch of tarvexctl: the first argument names the command, the rest are its own.
//
//   tarvexctl COMMAND [ARGS]    runs COMMAND
//   tarvexctl help COMMAND      as COMMAND --help
//   tarvexctl --help, -h, help  the list of commands on standard output, status 0
//   tarvexctl --version         "tarvexctl VERSION" on standard output, status 0
//   tarvexctl                   the list of commands on standard error, status 2
//
// An unknown command is reported with the list on standard error, status 2.

// Runs the command that argv names; its exit status.
int RunTarvexctl(int Argc, char** Argv);

#pragma once
// The commands of tarvexctl. Each takes its arguments (without the program and command
// names) and returns its exit status.

#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

// The exit statuses of every command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRejected = 1;  // the message did not parse, the service did not process
inline constexpr int kExitFailed =
    2;  // usage error, unreadable input, no service, conversation lost

int CmdDecode(const TArgs& Args);        // CmdDecode.cpp
int CmdDescribe(const TArgs& Args);      // CmdDescribe.cpp
int CmdFeed(const TArgs& Args);          // CmdClient.cpp
int CmdPoke(const TArgs& Args);          // CmdClient.cpp
int CmdRequest(const TArgs& Args);       // CmdClient.cpp
int CmdWatch(const TArgs& Args);         // CmdClient.cpp
int CmdExecute(const TArgs& Args);       // CmdClient.cpp
int CmdClearHistory(const TArgs& Args);  // CmdClient.cpp
int CmdClearAll(const TArgs& Args);      // CmdClient.cpp
int CmdStop(const TArgs& Args);          // CmdClient.cpp
int CmdServe(const TArgs& Args);         // CmdServe.cpp
int CmdStats(const TArgs& Args);         // CmdStats.cpp

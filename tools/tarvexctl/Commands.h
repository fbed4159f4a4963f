#pragma once
// The commands of tarvexctl. Each takes its arguments (without the program and command
// names) and returns the exit status: 0 done, 1 the input was rejected, 2 a usage error or an
// input that could not be read.

#include <string>
#include <vector>

using TArgs = std::vector<std::string>;

int CmdDecode(const TArgs& Args);    // CmdDecode.cpp
int CmdDescribe(const TArgs& Args);  // CmdDescribe.cpp
int CmdFeed(const TArgs& Args);      // CmdClient.cpp
int CmdPoke(const TArgs& Args);      // CmdClient.cpp
int CmdRequest(const TArgs& Args);   // CmdClient.cpp
int CmdWatch(const TArgs& Args);     // CmdClient.cpp
int CmdExecute(const TArgs& Args);   // CmdClient.cpp
int CmdServe(const TArgs& Args);     // CmdServe.cpp

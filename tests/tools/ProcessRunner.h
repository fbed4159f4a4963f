#pragma once
// Runs a program to completion with the given standard input and captures its standard output,
// standard error and exit status, bytes exactly as written. For end-to-end tests of tarvexctl.

#include <string>
#include <vector>

struct ProcessResult {
  std::string Out;
  std::string Err;
  int Status = -1;  // exit status, or 128 + signal number
};

ProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Args,
                         const std::string& Input = {});

// The tarvexctl binary of this build.
ProcessResult RunTarvexctl(const std::vector<std::string>& Args, const std::string& Input = {});

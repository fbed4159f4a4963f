// make_corpus: writes the benchmarks' corpus to files, for the scripts that feed a console.
//
//   make_corpus --seed N --messages M [--trace FILE] [--wire FILE] [--records FILE]
//
// --trace writes the trace lines a client pokes (CR LF ends), --wire one message text a line,
// --records the texts the console logs for them. Exit status 0; 1 when a file cannot be
// written; 2, with a usage line, when the arguments are wrong.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/BenchCorpus.h"

namespace {

constexpr std::string_view kUsage =
    "usage: make_corpus --seed N --messages M [--trace FILE] [--wire FILE] [--records FILE]\n";

bool ParseCount(const std::string& Text, std::uint64_t& Value) {
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  try {
    Value = std::stoull(Text);
  } catch (...) {
    return false;
  }
  return true;
}

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 0;
  std::uint64_t messages = 0;
  bool haveSeed = false;
  bool haveMessages = false;
  std::string trace;
  std::string wire;
  std::string records;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--seed") {
      if (!ParseCount(value, seed)) return Usage();
      haveSeed = true;
    } else if (arg == "--messages") {
      if (!ParseCount(value, messages)) return Usage();
      haveMessages = true;
    } else if (arg == "--trace") {
      trace = value;
    } else if (arg == "--wire") {
      wire = value;
    } else if (arg == "--records") {
      records = value;
    } else {
      return Usage();
    }
  }
  if (!haveSeed || !haveMessages || (trace.empty() && wire.empty() && records.empty())) {
    return Usage();
  }

  const auto write = [&](const std::string& Path, auto&& Writer) {
    if (Path.empty()) return true;
    std::ofstream out(Path, std::ios::binary);
    if (out) Writer(out, seed, messages);
    out.close();
    if (!out) {
      std::cerr << "make_corpus: cannot write " << Path << '\n';
      return false;
    }
    // Benchmarks read these files as a trace on disk is read.
    if (!SettleFile(Path)) std::cerr << "make_corpus: " << Path << " left as written\n";
    return true;
  };
  const bool written = write(trace, WriteCorpusTrace) && write(wire, WriteCorpusWire) &&
                       write(records, WriteCorpusRecords);
  return written ? 0 : 1;
}

// tarvexctl stats: runs the console's trace capture over trace files, as decode does, into the
// statistics sink instead of the record text, then writes one report. Reading stops at the
// first file that fails; a report of part of the input would pass for the whole, so none is
// written then.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "capture/UCapture.h"
#include "report/UStatsPage.h"
#include "report/UStatsReport.h"
#include "report/UTraceStats.h"
#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/UInputFile.h"
#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UProgress.h"
#include "tools/tarvexctl/UStandardOutput.h"
#include "tools/tarvexctl/UTraceReader.h"

namespace {

// Turns command-line options into a one-pass pipeline: the reader passes file bytes to a line
// splitter, which feeds the trace capture, which fills the statistics object. The files share that
// one chain, so a request in one file can be paired with its response in the next. Nothing is
// rendered until the input has been read to its end. The optional HTML page and the report on
// standard output are then built from the same figures.
constexpr const char* kHelp =
    "Usage: tarvexctl stats [--list] [--format text|json] [--html FILE] [--quiet]\n"
    "                       [--show-card-data] [FILE...]\n"
    "\n"
    "Reads message traces as decode does and reports on them: messages per type, per source\n"
    "and destination, and per response code (bit 39 of responses, 00 approved) with the\n"
    "approval rate; requests paired with their responses and how long the answers took;\n"
    "requests that got no answer and responses that answer no request; reversals and the\n"
    "transactions they cancel.\n"
    "\n"
    "A response (type 0110, 0210, ...) answers the open request of its type less 10 that went\n"
    "the other way with the same bits 13, 12 and 11, and 41 and 32 where present; requests\n"
    "with one key are answered in the order they came. A repeat (0201, ...) of an open request\n"
    "opens nothing new. Response times are in milliseconds (count, 50th, 90th and 99th\n"
    "percentile, maximum) by destination and by request type, to within 1%; a pair is not\n"
    "timed when either timestamp came from the clock. A reversal (04xx request or advice) is\n"
    "matched on what its bit 90 names, cut as the detailed description cuts it by bit 63,\n"
    "among the last 100000 requests.\n"
    "\n"
    "Reads the FILEs in order, or standard input when no FILE is given or FILE is \"-\".\n"
    "\n"
    "Options:\n"
    "  --list            list every unanswered request, response without request and\n"
    "                    reversal (the first 20 of each by default)\n"
    "  --format FORMAT   text (the default) or json: one JSON document\n"
    "  --html FILE       also write the report as one self-contained HTML page with charts\n"
    "  --quiet           no progress line on standard error\n"
    "  --show-card-data  show card numbers in the lists unmasked (masked by default)\n"
    "  -h, --help        show this help\n"
    "\n"
    "While it reads, a progress line is shown on standard error when that is a terminal and\n"
    "standard output is not.\n"
    "\n"
    "Exit status: 0 done; 2 a usage error, a FILE that could not be read (no report then),\n"
    "the HTML page could not be written, or standard output failed; 141 the reader of\n"
    "standard output went away.\n";

constexpr std::string_view kUnknownFormat = "unknown format '{}' (text or json)";

struct TOptions {
  bool List = false;
  bool Json = false;
  // Unset means no page is wanted, which keeps that case apart from a file name that was given.
  std::optional<std::string> Html;
  bool Quiet = false;
  bool ShowCardData = false;
  std::vector<std::string> Files;
};

// Returns false after complaining on standard error, and leaves the exit status to the caller. An
// existing file is truncated on opening, so a failed write does not leave the old page in place.
bool WritePage(const std::string& Name, const std::string& Page) {
  std::FILE* file = std::fopen(Name.c_str(), "wb");
  bool ok = file != nullptr;
  if (ok) ok = std::fwrite(Page.data(), 1, Page.size(), file) == Page.size();
  // Closing flushes what is still buffered, so a full disk may show only here. A file that did not
  // open is not closed.
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) Complain(InputLabel(Name) + ": " + std::strerror(errno));
  return ok;
}

}  // namespace

int CmdStats(const TArgs& Args) {
  TOptions options;
  TOptionParser parser("stats", kHelp, kFileSyntax);
  parser.Flag("--list", [&options] { options.List = true; })
      .Value("--format",
             [&options](const std::string& Format) {
               if (Format != "text" && Format != "json")
                 throw EUsage(FillIn(kUnknownFormat, Format));
               // Only the two known names get this far. The flag is assigned either way, so a
               // "text" handled after "json" switches it back.
               options.Json = Format == "json";
             })
      .Value("--html", [&options](const std::string& File) { options.Html = File; })
      .Flag("--quiet", [&options] { options.Quiet = true; })
      .Flag("--show-card-data", [&options] { options.ShowCardData = true; })
      .Operands([&options](const std::string& File) { options.Files.push_back(File); });
  // A status here means the command is already over, as after --help, and no input is opened.
  if (const std::optional<int> status = parser.Parse(Args)) return *status;
  // Standard input becomes an ordinary entry in the list, so the size total and the reading loop
  // need no special case.
  if (options.Files.empty()) options.Files.emplace_back(kStandardInputName);

  // A limit of 0 stands for no limit; without --list the default of TStatsOptions applies.
  TTraceStats stats(TStatsOptions{.ListLimit = options.List ? 0 : TStatsOptions{}.ListLimit,
                                  .ShowCardData = options.ShowCardData});
  // The chain is declared from its far end, as each stage is constructed on the one before it.
  // Destruction runs in reverse, so no stage outlives the one it feeds.
  TTraceCapture capture(stats);
  TTraceLineSplitter splitter(capture);
  std::optional<TProgressLine> progress;
  if (TProgressLine::Wanted(options.Quiet))
    progress.emplace(TProgressLine::TotalSize(options.Files), TProgressLine::ToStandardError);
  // The callback runs during reading and finds progress empty when no progress line is wanted.
  TTraceReader reader(splitter, [&](uint64_t Bytes) {
    if (progress) progress->Update(Bytes, capture.HistoryCount());
  });
  bool read = true;
  // The assignment is intended: read keeps the last result for the check after the loop. If the
  // second of three files fails, the third is not opened.
  for (const std::string& name : options.Files)
    if (!(read = reader.Feed(name))) break;
  // Comes before the failure return, so the progress line is ended on both paths.
  if (progress) progress->Finish();
  if (!read) return kExitFailed;

  // Losses are taken only now, when the capture has seen the whole input.
  const TStatsInput input{stats, capture.Losses()};
  int status = kExitDone;
  // A page that cannot be written changes only the status to 2; the report still goes to standard
  // output. Without --html the page is not even built.
  if (options.Html && !WritePage(*options.Html, StatsPage(input))) status = kExitFailed;
  TStandardOutput output(/*Buffered=*/true);
  output.Write(options.Json ? StatsJson(input) : StatsText(input));
  return output.Finish(status);
}

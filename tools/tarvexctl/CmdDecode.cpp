// tarvexctl decode: runs the console's trace capture over trace files, so a trace can be read
// without the service or a window. Each line of the input is one poke of isoChannel and goes
// through the same handler; every text the capture logs goes to standard output followed by
// CR LF, the way the log window shows it with an empty line after each record.
//
// The input is read in blocks and split as it comes, so memory stays flat whatever the size
// of the trace (only the timestamp history grows). The capture's order-dependent work stays on
// this thread; parsing, formatting and masking go to the pipeline's jobs, which write the
// records in input order, so the output is the same whatever their number. What was read is
// sent on whenever the input pauses, so a slow input is shown as it comes. Output is buffered
// unless standard output is a terminal; once it fails (a reader gone, a full disk) reading stops,
// as nothing read after that could be shown.
//
// --format json writes the records as JSON Lines instead, and the filters choose which
// records are written: they act in the output step, behind the capture, which sees every
// message either way.
//
// What the capture dropped or cut on the way is said on standard error after the run, one
// line per kind with the place of the first: the capture counts lines across all inputs, and
// the start of each input in that count turns its line numbers back into FILE:LINE. A run
// whose output failed says nothing more, as a program ended by SIGPIPE would.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/UCapture.h"
#include "capture/UDecodePipeline.h"
#include "capture/URecordText.h"
#include "report/UJsonRecord.h"
#include "report/URecordFilter.h"
#include "tools/tarvexctl/Commands.h"
#include "tools/tarvexctl/UFilterOptions.h"
#include "tools/tarvexctl/UFollow.h"
#include "tools/tarvexctl/UInputFile.h"
#include "tools/tarvexctl/UOptions.h"
#include "tools/tarvexctl/UProgress.h"
#include "tools/tarvexctl/UStandardOutput.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 2;

constexpr size_t kReadBlock = 64 * 1024;
// Inputs larger than this show a progress line (where one is wanted at all).
constexpr uint64_t kProgressFrom = 100'000'000;

constexpr std::string_view kHelpHead =
    "Usage: tarvexctl decode [--show-card-data] [--quiet] [--jobs N] [FILE...]\n"
    "       tarvexctl decode [--show-card-data] [--quiet] --follow FILE\n"
    "       tarvexctl decode [OPTIONS] [--format FORMAT] [--names] [FILTERS] [FILE...]\n"
    "\n"
    "Decodes a message trace offline into the records the console logs. Each traced message\n"
    "(a <Begin> line with its timestamp, SOUR and DEST lines, body lines, an <End> line) becomes\n"
    "one record: timestamp, source, destination, message type, bitmap and every present bit.\n"
    "A message whose timestamp was already seen is dropped (a timestamp taken from the clock,\n"
    "for a <Begin> line without a valid date, is never taken as seen); a message that cannot\n"
    "be parsed, or whose text grows past 1048576 bytes, is logged with \"Decode Error: \" and\n"
    "its raw text (of a message too large, the first 4096 bytes and \" ...\").\n"
    "\n"
    "Reads the FILEs in order, or standard input when no FILE is given or FILE is \"-\". Lines\n"
    "end at LF, CR LF or CR; a line is taken up to its first NUL byte. Every logged text is\n"
    "written to standard output followed by CR LF; on a terminal, control bytes other than\n"
    "the CR LF that end lines are shown as \\xHH.\n"
    "\n"
    "After the run, standard error says what was lost or changed on the way, one line per\n"
    "kind that occurred, naming where the first happened as FILE:LINE (\"-\" for standard\n"
    "input): messages dropped as duplicates, timestamps taken from the clock, body lines cut\n"
    "at column 80, and a message left open at the end of the input.\n"
    "\n"
    "Inputs of more than 100 MB show a progress line on standard error while they are read,\n"
    "when standard error is a terminal and standard output is not.\n"
    "\n"
    "Options:\n"
    "  --show-card-data  show card numbers, track and PIN data and raw message text unmasked\n"
    "                    (masked by default)\n"
    "  --quiet           say nothing on standard error about what was dropped or cut, and\n"
    "                    show no progress line\n"
    "  --jobs N          decode on N threads (1 to 256; by default one per processor); the\n"
    "                    output is the same for any N\n"
    "  --follow          keep reading FILE as it grows, as tail -F does: from its start again\n"
    "                    when it is truncated, from the new file when it is replaced under\n"
    "                    its name (rotated); a message may run across the switch. Decodes\n"
    "                    on one thread and flushes its output whenever it waits. Ends on\n"
    "                    SIGINT or SIGTERM, status 0\n"
    "  --format FORMAT   text (the default) or json: JSON Lines, one object per record,\n"
    "                    timestamp, clock, source, destination, mti, bitmap and fields (a\n"
    "                    message that could not be parsed: error and data), UTF-8, ended by LF\n"
    "  --names           name what a record lists: the message type's meaning, each bit's\n"
    "                    data element (ISO 8583:1987) and the response code's meaning\n";

constexpr std::string_view kHelpTail =
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 done; 2 a usage error, a FILE that could not be read (reading stops\n"
    "there, after the records of what was read before), or standard output failed; 141 the\n"
    "reader of standard output went away.\n";

std::string Help() {
  std::string help(kHelpHead);
  help += kFilterOptionsHelp;
  help += kHelpTail;
  help += "\n";
  help += kFilterNote;
  return help;
}

// What the run lost, after it. N may be 1: the texts keep their plural.
constexpr std::string_view kDuplicatesWarning = "warning: {} messages dropped as duplicates";
constexpr std::string_view kClockWarning = "warning: {} timestamps taken from the clock";
constexpr std::string_view kCutWarning = "warning: {} body lines cut at column 80";
constexpr std::string_view kFirstAt = " (first at {})";
constexpr std::string_view kFollowOneFile = "--follow needs one FILE, not standard input";
constexpr std::string_view kLeftOpenWarning =
    "warning: a message was left open at the end of the input (begun at {})";

// More threads than this would only cost memory and switching.
constexpr int kMaxJobs = 256;
constexpr std::string_view kBadJobs = "bad option '--jobs': '{}' is not a number from 1 to 256";

struct TOptions {
  bool ShowCardData = false;
  bool Quiet = false;
  int Jobs = 0;  // until given; DefaultJobs() when it is not
  bool Follow = false;
  TOutputFormat Format = TOutputFormat::Text;
  bool Names = false;
  TRecordFilter Filter;
  std::vector<std::string> Files;
};

// Where each input begins in the capture's count of lines, to name a line as FILE:LINE.
class TInputLines {
 public:
  void Begin(const std::string& Name, long long FirstLine) {
    FStarts.push_back(
        {Name == kStandardInputName ? std::string(kStandardInputName) : InputLabel(Name),
         FirstLine});
  }

  std::string Place(long long Line) const {
    const auto after =
        std::upper_bound(FStarts.begin(), FStarts.end(), Line,
                         [](long long L, const TStart& S) { return L < S.FirstLine; });
    if (after == FStarts.begin()) return "?:" + std::to_string(Line);
    const TStart& start = *std::prev(after);
    return start.Name + ":" + std::to_string(Line - start.FirstLine + 1);
  }

 private:
  struct TStart {
    std::string Name;
    long long FirstLine;
  };
  std::vector<TStart> FStarts;
};

void WarnOfLosses(const TTraceCapture& Capture, const TInputLines& Inputs) {
  const struct {
    std::string_view Text;
    const TCaptureLoss& Loss;
  } counted[] = {
      {kDuplicatesWarning, Capture.Losses().Duplicates},
      {kClockWarning, Capture.Losses().ClockTimes},
      {kCutWarning, Capture.Losses().CutLines},
  };
  for (const auto& c : counted) {
    if (c.Loss.Count == 0) continue;
    Complain(FillIn(c.Text, std::to_string(c.Loss.Count)) +
             FillIn(kFirstAt, Inputs.Place(c.Loss.FirstLine)));
  }
  if (Capture.MessageOpen())
    Complain(FillIn(kLeftOpenWarning, Inputs.Place(Capture.MessageLine())));
}

// Feeds one file (or standard input) through the splitter, until its end or until standard
// output has failed; on a read failure reports it and returns false.
bool DecodeFile(const std::string& Name, TTraceLineSplitter& Splitter, TDecodePipeline& Pipeline,
                const std::function<void(size_t)>& OnBlock) {
  const bool isStdin = Name == kStandardInputName;
  const std::string label(isStdin ? std::string(kStandardInputLabel) : InputLabel(Name));
  const int fd = isStdin ? STDIN_FILENO : open(Name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "tarvexctl: %s: %s\n", label.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<char> block(kReadBlock);
  bool ok = true;
  while (!Pipeline.Stopped()) {
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "tarvexctl: %s: %s\n", label.c_str(), std::strerror(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    Splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)));
    // A read that did not fill the block found the input paused: what it brought is shown
    // now rather than when a batch fills.
    if (static_cast<size_t>(got) < block.size()) Pipeline.Submit();
    OnBlock(static_cast<size_t>(got));
  }
  if (!isStdin) close(fd);
  // A line cut short by a failed read is not a line the trace holds.
  if (ok) Splitter.Finish();
  return ok;
}

// Follows Name until SIGINT or SIGTERM, or until output fails; false after a failure to open
// or read it was reported. The pipeline must run one job: the output is flushed here, on the
// thread that writes it. The last line is handed on at the end, as at the end of any input.
bool FollowFile(const std::string& Name, TTraceLineSplitter& Splitter, TDecodePipeline& Pipeline,
                TStandardOutput& Output) {
  std::optional<TFollowedFile> file = TFollowedFile::Open(Name);
  if (!file) return false;
  const TStopSignals signals;
  const bool read = file->Run(
      [&](std::string_view Block) {
        Splitter.Feed(Block);
        Pipeline.Submit();
      },
      [&] {
        Output.Flush();
        Output.ReaderGone();
      },
      [&] { return signals.Caught() || Pipeline.Stopped() || Output.Failed(); });
  if (read) Splitter.Finish();
  return read;
}

// The bytes decode writes for a record: its texts, each with CR LF, escaped on a terminal, or
// its JSON line, which escapes every control character itself; nothing for a record the
// filter leaves out. Options must outlive the pipeline.
TDecodePipeline::TFormat RecordOutput(const TOptions& Options, bool Terminal) {
  const bool show = Options.ShowCardData;
  const bool names = Options.Names;
  const TRecordFilter* filter = &Options.Filter;
  if (Options.Format == TOutputFormat::Json)
    return [filter, json = TJsonOptions{.ShowCardData = show, .Names = names}](
               const TRecordEvent& Record, std::string& Out) {
      if (filter->Passes(Record)) AppendRecordJson(Out, Record, json);
    };
  if (!Terminal)
    return [filter, show, names](const TRecordEvent& Record, std::string& Out) {
      if (filter->Passes(Record)) AppendRecordLines(Record, show, Out, names);
    };
  return [filter, show, names](const TRecordEvent& Record, std::string& Out) {
    if (!filter->Passes(Record)) return;
    std::string lines;
    AppendRecordLines(Record, show, lines, names);
    Out += EscapeControlBytes(lines);
  };
}

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxJobs));
}

}  // namespace

int CmdDecode(const TArgs& Args) {
  TOptions options;
  TOptionParser parser("decode", Help(), kFileSyntax);
  parser.Flag("--show-card-data", [&options] { options.ShowCardData = true; })
      .Flag("--quiet", [&options] { options.Quiet = true; })
      .Value("--jobs",
             [&options](const std::string& Value) {
               const std::optional<int> jobs = ParseCount(Value, 1);
               if (!jobs || *jobs > kMaxJobs) throw EUsage(FillIn(kBadJobs, Value));
               options.Jobs = *jobs;
             })
      .Flag("--follow", [&options] { options.Follow = true; })
      .Value("--format",
             [&options](const std::string& Format) { options.Format = ParseOutputFormat(Format); })
      .Flag("--names", [&options] { options.Names = true; })
      .Operands([&options](const std::string& File) { options.Files.push_back(File); });
  AddFilterOptions(parser, options.Filter, /*OwnMissingTexts=*/false);
  if (const std::optional<int> status = parser.Parse(Args)) return *status;
  if (options.Follow) {
    if (options.Files.size() != 1 || options.Files.front() == kStandardInputName)
      return parser.Fail(kFollowOneFile);
    options.Jobs = 1;
  }
  // Asked only when needed: the count of processors is read from a file, a tenth of a
  // millisecond of every start.
  if (options.Jobs == 0) options.Jobs = DefaultJobs();
  if (options.Files.empty()) options.Files.emplace_back(kStandardInputName);

  // On a terminal each text appears as soon as it is logged.
  TStandardOutput output(/*Buffered=*/isatty(STDOUT_FILENO) != 1);
  TDecodePipeline pipeline(options.Jobs, RecordOutput(options, output.IsTerminal()),
                           [&output](std::string_view Bytes) { return output.Write(Bytes); });
  // Every record goes to the pipeline, so the capture's own log stays empty.
  TLogFanOut noLog;
  TTraceCapture capture(noLog);
  capture.HandOffRecords(
      [&pipeline](TRecordEvent&& Record, bool Parse) { pipeline.Take(std::move(Record), Parse); });
  TTraceLineSplitter splitter(capture);

  TInputLines inputs;
  int status = kDone;
  if (options.Follow) {
    inputs.Begin(options.Files.front(), 1);
    if (!FollowFile(options.Files.front(), splitter, pipeline, output)) status = kFailed;
  }
  std::optional<TProgressLine> progress;
  if (!options.Follow && TProgressLine::Wanted(options.Quiet)) {
    const std::optional<uint64_t> total = TProgressLine::TotalSize(options.Files);
    if (total && *total > kProgressFrom) progress.emplace(total, TProgressLine::ToStandardError);
  }
  uint64_t bytes = 0;
  const auto onBlock = [&](size_t Got) {
    bytes += Got;
    if (progress) progress->Update(bytes, capture.HistoryCount());
  };
  for (const std::string& name : options.Follow ? std::vector<std::string>() : options.Files) {
    if (pipeline.Stopped()) break;
    inputs.Begin(name, capture.LineCount() + 1);
    if (!DecodeFile(name, splitter, pipeline, onBlock)) {
      status = kFailed;
      break;
    }
  }
  pipeline.Finish();
  if (progress) progress->Finish();
  status = output.Finish(status);
  if (!options.Quiet && !output.Failed()) WarnOfLosses(capture, inputs);
  return status;
}

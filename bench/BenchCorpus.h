#pragma once
// The benchmarks' traffic: dialect-1 messages as a switch sends them, drawn from a seed so that
// every run and every machine sees the same ones, and the trace lines and log records they
// become. Standard library only.
//
// Message types 0200, 0210, 0400, 0410, 0800 and 0810 of 150 to 300 bytes, with bits among 2,
// 3, 4, 7, 11, 12, 13, 15, 18, 32, 37, 38, 39, 41, 42, 48, 49 and 63; 40% carry a secondary
// bitmap with bits 70 and 90. Bit 63 names the decoder of bit 48 in most financial messages,
// and bit 48 is then laid out as that decoder reads it (bill lists, phone and amount, ...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

struct TCorpusMessage {
  // As the begin line carries it: "YY/MM/DD hh:mm:ss.cc", the last two digits milliseconds.
  // Unique within a corpus, so no message is dropped as a duplicate.
  std::string Timestamp;
  std::string Source;
  std::string Destination;
  // The ISO 8583 text: message type, hexadecimal bitmap, the values.
  std::string Wire;
};

class TCorpus {
 public:
  explicit TCorpus(std::uint64_t Seed);

  // The next message of the seed's sequence.
  TCorpusMessage Next();
  // How many Next has made.
  std::uint64_t Count() const { return FCount; }

 private:
  std::uint64_t Below(std::uint64_t Bound);
  bool Chance(int Percent) { return Below(100) < static_cast<std::uint64_t>(Percent); }
  std::string Digits(std::size_t Count);
  std::string Text(std::size_t Count);
  // Bit 48 as the decoder of Code reads it, at most Room characters; empty when it does not fit.
  std::string PrivateData(int Code, bool Response, std::size_t Room);

  std::mt19937_64 FRandom;
  std::uint64_t FCount = 0;
};

// The lines a trace client pokes for Message, in order: the begin line with the timestamp in
// columns 23 to 42, the SOUR and DEST lines, body lines holding 73 characters of the message in
// columns 8 to 80 (the last one fewer), and the end line.
std::vector<std::string> CorpusTraceLines(const TCorpusMessage& Message);

// Writes Count messages of Seed as a trace: their lines, each ended by CR LF.
void WriteCorpusTrace(std::ostream& Out, std::uint64_t Seed, std::uint64_t Count);
// Writes Count messages of Seed one per line, wire text only, each line ended by LF.
void WriteCorpusWire(std::ostream& Out, std::uint64_t Seed, std::uint64_t Count);

// Leaves the file at Path in the page cache as a read from disk leaves it, which is how a
// trace kept on disk is decoded. A file just written in pieces that do not fill whole pages
// (a stream's buffer of 8 KiB and a bit) is held in pages of 4 KiB, and reading it back costs
// the kernel about twice what it costs from the larger pieces a read from disk fills: a
// decode's figure would show how the benchmark wrote its input. The file is written out,
// dropped from the cache and read once. False when a step fails; the file is unchanged.
bool SettleFile(const std::string& Path);

// Turns messages into the texts the console appends to its log, through the console's own
// trace capture and record text: one record text per message, CR LF line ends included.
class TCorpusRecords {
 public:
  TCorpusRecords();
  ~TCorpusRecords();
  TCorpusRecords(const TCorpusRecords&) = delete;
  TCorpusRecords& operator=(const TCorpusRecords&) = delete;

  // The log texts of Message, in order; a record, or the lines of a message that did not parse.
  std::vector<std::string> Texts(const TCorpusMessage& Message);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Writes the record texts of Count messages of Seed, one after the other.
void WriteCorpusRecords(std::ostream& Out, std::uint64_t Seed, std::uint64_t Count);

// The floor every benchmark states its ratios against: one pass over Text that finds each line
// end with memchr and sums the bytes, so nothing reads memory faster. The sum keeps the
// compiler from dropping the pass. It comes in kScanPlaces copies whose loops begin at
// different places of the processor's 64-byte fetch lines: where the loop lands moves its speed
// by a sixth, and any change to the code linked before it moves where it lands, so the floor is
// the best pass of any copy. Each copy is as good as another for anything else.
constexpr std::size_t kScanPlaces = 4;
using TScanPass = std::uint64_t (*)(std::string_view Text);
const std::array<TScanPass, kScanPlaces>& ScanPasses();
// The floor of Text holding Messages messages, in ns of the thread's CPU time per message: the
// best of three passes of every copy.
double BestScanNsPerMessage(std::string_view Text, std::size_t Messages);

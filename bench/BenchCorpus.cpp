// The generator draws from std::mt19937_64, whose sequence the standard fixes, and never from
// the library's distributions, whose results differ between implementations: a seed names the
// same corpus everywhere.
//
// A message is drawn in three steps: its type and whether it has a secondary bitmap; the
// values of its fixed bits; then bit 48, which takes up whatever of the drawn length (150 to
// 300 bytes) the other bits leave. Where bit 63 names one of the layouts below, bit 48 follows
// it as far as the room allows; a message whose layout would leave it too short gets a plain
// bit 48 instead.

#include "bench/BenchCorpus.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <cstring>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "capture/UCapture.h"
#include "capture/URecordText.h"
#include "formats/UAFormatISO8583.h"

namespace {

constexpr std::size_t kShortest = 150;
constexpr std::size_t kLongest = 300;
constexpr int kSecondaryPercent = 40;
constexpr int kCodedPercent = 70;
constexpr int kApprovedPercent = 85;
constexpr std::size_t kBodyColumns = 73;

struct TKind {
  std::string_view MessageType;
  int Weight;
  bool Response;
  bool Network;
};
constexpr std::array<TKind, 6> kKinds{{
    {"0200", 30, false, false},
    {"0210", 30, true, false},
    {"0400", 10, false, false},
    {"0410", 10, true, false},
    {"0800", 10, false, true},
    {"0810", 10, true, true},
}};

constexpr std::array<std::string_view, 4> kNodes{"SWITCH", "BILLER01", "BILLER02", "BANK-A"};

// Bit-63 codes and the processing code their layout of bit 48 belongs to.
struct TCodedLayout {
  std::string_view Code;
  std::string_view ProcessingCode;
};
constexpr std::array<TCodedLayout, 4> kCodedLayouts{{
    {"011", "180000"},  // bill list after a phone number
    {"152", "180000"},  // the same list
    {"066", "570000"},  // phone number, amount, and what follows
    {"999", "170000"},  // a code no decoder knows: bit 48 stays plain text
}};

// Bill lists: an optional 13-character phone number, then entries of an 11-character reference
// and a 12-character amount; approved responses add a 4-character location code.
constexpr std::size_t kPhone = 13;
constexpr std::size_t kBill = 23;
constexpr std::size_t kLocation = 4;
// Phone and amount: 13 and 12 characters, then the rest.
constexpr std::size_t kAmount = 12;

constexpr std::string_view kDigitChars = "0123456789";
constexpr std::string_view kTextChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

std::string Pad(std::string Text, std::size_t Width, char Fill) {
  if (Text.size() < Width) Text.insert(0, Width - Text.size(), Fill);
  return Text;
}

// The wire text of bits under dialect 1: type, hexadecimal bitmap (32 digits with a secondary
// half), then each value behind the length prefix the dialect asks for.
std::string WireText(std::string_view MessageType, const std::map<int, std::string>& Bits) {
  const TFieldSpec& spec = GetFieldSpec(1);
  const bool secondary = !Bits.empty() && Bits.rbegin()->first > 64;
  std::array<bool, 129> present{};
  present[1] = secondary;
  for (const auto& [bit, value] : Bits) present[static_cast<std::size_t>(bit)] = true;
  std::string wire(MessageType);
  const int last = secondary ? 128 : 64;
  for (int nibble = 0; nibble < last / 4; ++nibble) {
    int digit = 0;
    for (int i = 0; i < 4; ++i) digit = digit * 2 + (present[nibble * 4 + i + 1] ? 1 : 0);
    wire += "0123456789ABCDEF"[digit];
  }
  for (const auto& [bit, value] : Bits) {
    const int length = spec[static_cast<std::size_t>(bit - 1)];
    if (length > 0) {
      if (value.size() != static_cast<std::size_t>(length)) {
        throw std::logic_error("corpus: bit " + std::to_string(bit) + " has the wrong length");
      }
    } else {
      wire += Pad(std::to_string(value.size()), static_cast<std::size_t>(-length), '0');
    }
    wire += value;
  }
  return wire;
}

// The length a value adds to the wire text, prefix included.
std::size_t WireLength(int Bit, std::size_t ValueLength) {
  const int length = GetFieldSpec(1)[static_cast<std::size_t>(Bit - 1)];
  return ValueLength + (length < 0 ? static_cast<std::size_t>(-length) : 0);
}

}  // namespace

TCorpus::TCorpus(std::uint64_t Seed) : FRandom(Seed) {}

std::uint64_t TCorpus::Below(std::uint64_t Bound) {
  return FRandom() % Bound;
}

std::string TCorpus::Digits(std::size_t Count) {
  std::string out(Count, '0');
  for (char& c : out) c = kDigitChars[Below(kDigitChars.size())];
  return out;
}

std::string TCorpus::Text(std::size_t Count) {
  std::string out(Count, ' ');
  for (char& c : out) c = kTextChars[Below(kTextChars.size())];
  return out;
}

std::string TCorpus::PrivateData(int Code, bool Response, std::size_t Room) {
  if (Code == 11 || Code == 152) {
    const std::size_t tail = Response ? kLocation : 0;
    if (Room < kPhone + kBill + tail) return {};
    std::string value = "0812" + Digits(kPhone - 4);
    const std::size_t bills = std::min<std::size_t>((Room - kPhone - tail) / kBill, 6);
    for (std::size_t i = 0; i < bills; ++i) value += Digits(11) + Pad(Digits(6), kAmount, '0');
    if (Response) value += Digits(kLocation);
    return value;
  }
  if (Code == 66) {
    if (Room < kPhone + kAmount) return {};
    return "0813" + Digits(kPhone - 4) + Pad(Digits(5), kAmount, '0') +
           Text(Room - kPhone - kAmount);
  }
  return {};
}

TCorpusMessage TCorpus::Next() {
  const std::uint64_t n = FCount++;
  TCorpusMessage message;

  // One hundred distinct timestamps a second: the begin line has two digits of milliseconds.
  using namespace std::chrono;
  const sys_days start = year{2010} / June / 15;
  const std::uint64_t seconds = n / 100;
  const year_month_day day{start + days{static_cast<int>(seconds / 86400)}};
  const std::uint64_t second = seconds % 86400;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d/%02u/%02u %02u:%02u:%02u.%02u",
                static_cast<int>(day.year()) % 100, static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()), static_cast<unsigned>(second / 3600),
                static_cast<unsigned>(second / 60 % 60), static_cast<unsigned>(second % 60),
                static_cast<unsigned>(n % 100));
  message.Timestamp = stamp;
  const std::string mmdd = message.Timestamp.substr(3, 2) + message.Timestamp.substr(6, 2);
  const std::string hhmmss = message.Timestamp.substr(9, 2) + message.Timestamp.substr(12, 2) +
                             message.Timestamp.substr(15, 2);

  int pick = static_cast<int>(Below(100));
  const TKind* kind = &kKinds.front();
  for (const TKind& k : kKinds) {
    if (pick < k.Weight) {
      kind = &k;
      break;
    }
    pick -= k.Weight;
  }
  const bool secondary = Chance(kSecondaryPercent);
  const std::string_view biller = kNodes[1 + Below(kNodes.size() - 1)];
  message.Source = kind->Response ? biller : kNodes[0];
  message.Destination = kind->Response ? kNodes[0] : biller;
  const std::size_t target = kShortest + Below(kLongest - kShortest + 1);

  std::map<int, std::string> bits;
  bits[7] = mmdd + hhmmss;
  bits[11] = Pad(std::to_string(n % 1'000'000), 6, '0');
  std::optional<TCodedLayout> coded;
  if (kind->Network) {
    bits[12] = hhmmss;
    bits[13] = mmdd;
    bits[41] = "TERM" + Digits(4);
  } else {
    if (Chance(kCodedPercent)) coded = kCodedLayouts[Below(kCodedLayouts.size())];
    bits[2] = (Chance(50) ? "4" : "5") + Digits(15);
    bits[3] = coded ? std::string(coded->ProcessingCode) : "380000";
    bits[4] = Pad(Digits(1 + Below(9)), 12, '0');
    bits[12] = hhmmss;
    bits[13] = mmdd;
    bits[15] = mmdd;
    bits[18] = "6011";
    bits[32] = Digits(6 + Below(6));
    bits[37] = Digits(12);
    bits[41] = "TERM" + Digits(4);
    bits[42] = Text(15);
    bits[49] = "360";
    if (coded) bits[63] = std::string(coded->Code);
  }
  if (kind->Response) {
    const bool approved = Chance(kApprovedPercent);
    bits[39] = approved ? "00" : (Chance(50) ? "05" : "51");
    if (!kind->Network && approved) bits[38] = Digits(6);
  }
  if (secondary) {
    bits[70] = kind->Network ? "301" : "001";
    bits[90] = "0200" + Digits(38);
  }

  std::size_t length = 4 + (secondary ? 32 : 16);
  for (const auto& [bit, value] : bits) length += WireLength(bit, value.size());
  const std::size_t prefix = WireLength(48, 0);
  const std::size_t room = length + prefix < target ? target - length - prefix : 0;
  std::string privateData;
  if (coded) {
    privateData = PrivateData(std::stoi(std::string(coded->Code)), kind->Response, room);
  }
  if (length + (privateData.empty() ? 0 : prefix + privateData.size()) < kShortest) {
    // No layout fits, or it leaves the message short: plain text, at least to the shortest.
    privateData = Text(
        std::max<std::size_t>(room, length + prefix < kShortest ? kShortest - length - prefix : 1));
  }
  if (!privateData.empty()) bits[48] = std::move(privateData);

  message.Wire = WireText(kind->MessageType, bits);
  return message;
}

std::vector<std::string> CorpusTraceLines(const TCorpusMessage& Message) {
  std::vector<std::string> lines;
  char begin[64];
  // "<Begin>" in columns 1 to 7, the timestamp from column 23.
  std::snprintf(begin, sizeof begin, "<Begin> #%04u         %s",
                static_cast<unsigned>(Message.Wire.size() % 10000), Message.Timestamp.c_str());
  lines.emplace_back(begin);
  lines.push_back("SOUR : " + Message.Source);
  lines.push_back("DEST : " + Message.Destination);
  for (std::size_t at = 0; at < Message.Wire.size(); at += kBodyColumns) {
    lines.push_back("DATA : " + Message.Wire.substr(at, kBodyColumns));
  }
  lines.emplace_back("<End>");
  return lines;
}

void WriteCorpusTrace(std::ostream& Out, std::uint64_t Seed, std::uint64_t Count) {
  TCorpus corpus(Seed);
  for (std::uint64_t i = 0; i < Count; ++i) {
    for (const std::string& line : CorpusTraceLines(corpus.Next())) Out << line << "\r\n";
  }
}

void WriteCorpusWire(std::ostream& Out, std::uint64_t Seed, std::uint64_t Count) {
  TCorpus corpus(Seed);
  for (std::uint64_t i = 0; i < Count; ++i) Out << corpus.Next().Wire << '\n';
}

bool SettleFile(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only pages already on disk can be dropped; the read then brings them back as a read from
  // disk does, in large pieces ahead of where it reads.
  bool ok = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  const std::unique_ptr<char[]> block(new char[1 << 20]);
  for (ssize_t got; ok && (got = read(fd, block.get(), 1 << 20)) != 0;) ok = got > 0;
  close(fd);
  return ok;
}

struct TCorpusRecords::TState {
  TState() : Sink([this](const std::string& Text) { Texts.push_back(Text); }), Capture(Sink) {}
  std::vector<std::string> Texts;
  TTextSink Sink;
  TTraceCapture Capture;
};

TCorpusRecords::TCorpusRecords() : FState(std::make_unique<TState>()) {}

TCorpusRecords::~TCorpusRecords() = default;

std::vector<std::string> TCorpusRecords::Texts(const TCorpusMessage& Message) {
  FState->Texts.clear();
  for (const std::string& line : CorpusTraceLines(Message)) FState->Capture.isoChannelChange(line);
  return std::move(FState->Texts);
}

void WriteCorpusRecords(std::ostream& Out, std::uint64_t Seed, std::uint64_t Count) {
  TCorpus corpus(Seed);
  TCorpusRecords records;
  for (std::uint64_t i = 0; i < Count; ++i) {
    for (const std::string& text : records.Texts(corpus.Next())) Out << text;
  }
}

namespace {

// Skip bytes of no-ops ahead of the loop (on the processors whose no-op is one byte), in a copy
// aligned to a fetch line: the compiler aligns the loop to 16 bytes, so skips of 16 to 64 put
// it at each quarter of a line.
template <int Skip>
__attribute__((noinline, aligned(64))) std::uint64_t ScanPassAt(std::string_view Text) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile(".skip %c0, 0x90" : : "i"(Skip));
#endif
  std::uint64_t sum = 0;
  const char* p = Text.data();
  const char* const end = p + Text.size();
  while (p < end) {
    const auto* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!eol) eol = end;
    for (const char* q = p; q < eol; ++q) sum += static_cast<unsigned char>(*q);
    p = eol + 1;
  }
  return sum;
}

}  // namespace

const std::array<TScanPass, kScanPlaces>& ScanPasses() {
  static constexpr std::array<TScanPass, kScanPlaces> passes = {&ScanPassAt<16>, &ScanPassAt<32>,
                                                                &ScanPassAt<48>, &ScanPassAt<64>};
  return passes;
}

double BestScanNsPerMessage(std::string_view Text, std::size_t Messages) {
  const auto cpuNow = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
  };
  // Kept where the compiler must assume it is read, so that no pass is dropped.
  static volatile std::uint64_t sink = 0;
  double best = std::numeric_limits<double>::max();
  for (int pass = 0; pass < 3; ++pass) {
    for (const TScanPass scan : ScanPasses()) {
      const double start = cpuNow();
      sink = sink + scan(Text);
      best = std::min(best, (cpuNow() - start) / static_cast<double>(Messages));
    }
  }
  return best;
}

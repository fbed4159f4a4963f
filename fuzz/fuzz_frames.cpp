// Feeds arbitrary bytes to a connection's frame reader, as the service does: appended in
// blocks, every transaction taken out after each block, then the end of the input.
//
// Byte 0 is the setting: its low six bits plus one the block size in bytes, its two high bits
// both set the costly repeat: the rest of the input, its LF bytes left out so that it stays
// one frame, fed again and again after it, 512 times for each unit of byte 1 (then also part
// of the setting) but never past 72 KiB, enough to make that frame too long. The rest is the
// connection's input.
//
// Properties: nothing throws; the reader gives, whatever the blocks, what the input's lines
// give one at a time: a transaction per line as ParseCommand reads it, until a line too long,
// then for the tail an error or the end; after an error or the end it gives the same again;
// while it waits it holds no more than a frame and a block; a parsed transaction has as many
// fields as its verb takes, and a refused one none.

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzKit.h"
#include "platform/dde/DdeFrameReader.h"
#include "platform/dde/DdeProtocol.h"

namespace {

constexpr uint8_t kRepeat = 0xC0;
constexpr size_t kCopiesPerUnit = 512;
constexpr size_t kMaxRepeated = 72 * 1024;

// The fields each verb takes, written out from the protocol's table.
void CheckFieldCount(const TDdeCommand& Command) {
  if (Command.Error != nullptr) {
    Check(std::strcmp(Command.Error, DdeWire::Reason::kMalformed) == 0,
          "a refused frame gives another reason than a malformed frame");
    Check(Command.Fields.isEmpty(), "a refused frame has fields");
    return;
  }
  const qsizetype n = Command.Fields.size();
  switch (Command.Verb) {
    case TDdeVerb::Connect:
      return Check(n == 1 || n == 2, "CONNECT with a wrong number of fields");
    case TDdeVerb::Poke:
      return Check(n == 2 || n == 3, "POKE with a wrong number of fields");
    case TDdeVerb::Request:
      return Check(n == 2, "REQUEST with a wrong number of fields");
    case TDdeVerb::Advise:
      Check(n == 3, "ADVISE with a wrong number of fields");
      return Check(Command.Fields[2] == "HOT" || Command.Fields[2] == "WARM",
                   "ADVISE with a mode other than HOT or WARM");
    case TDdeVerb::Unadvise:
      return Check(n == 1 || n == 2, "UNADVISE with a wrong number of fields");
    case TDdeVerb::Execute:
      return Check(n <= 1, "EXECUTE with a wrong number of fields");
    case TDdeVerb::Disconnect:
    case TDdeVerb::Unknown:
      return Check(n == 0, "a verb without fields has fields");
  }
}

bool SameRead(const TDdeRead& A, const TDdeRead& B) {
  if (A.Kind != B.Kind) return false;
  if ((A.Reason == nullptr) != (B.Reason == nullptr)) return false;
  if (A.Reason != nullptr && std::strcmp(A.Reason, B.Reason) != 0) return false;
  if (A.Kind != TDdeRead::Transaction) return true;
  const bool errorsMatch =
      (A.Command.Error == nullptr) == (B.Command.Error == nullptr) &&
      (A.Command.Error == nullptr || std::strcmp(A.Command.Error, B.Command.Error) == 0);
  return A.Command.Verb == B.Command.Verb && A.Command.Fields == B.Command.Fields && errorsMatch;
}

TDdeRead Expect(TDdeRead::TKind Kind, const char* Reason = nullptr) {
  TDdeRead read;
  read.Kind = Kind;
  read.Reason = Reason;
  return read;
}

// What the reader must give for Stream, found line by line with nothing of the reader but
// ParseCommand.
std::vector<TDdeRead> Expected(const QByteArray& Stream) {
  std::vector<TDdeRead> reads;
  qsizetype pos = 0;
  for (qsizetype lf; (lf = Stream.indexOf('\n', pos)) >= 0; pos = lf + 1) {
    QByteArray frame = Stream.mid(pos, lf - pos);
    if (frame.endsWith('\r')) frame.chop(1);
    if (frame.size() > DdeWire::kMaxFrame) {
      reads.push_back(Expect(TDdeRead::Error, DdeWire::Reason::kTooLong));
      return reads;
    }
    TDdeRead read = Expect(TDdeRead::Transaction);
    read.Command = ParseCommand(frame);
    reads.push_back(std::move(read));
  }
  const qsizetype tail = Stream.size() - pos;
  if (tail > DdeWire::kMaxFrame + 1)
    reads.push_back(Expect(TDdeRead::Error, DdeWire::Reason::kTooLong));
  else if (tail > 0)
    reads.push_back(Expect(TDdeRead::Error, DdeWire::Reason::kUnterminated));
  else
    reads.push_back(Expect(TDdeRead::End));
  return reads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const bool repeat = (Data[0] & kRepeat) == kRepeat;
  const auto block = static_cast<qsizetype>((Data[0] & 0x3F) + 1);
  const size_t skip = repeat ? 2 : 1;
  const QByteArray input(reinterpret_cast<const char*>(Data) + skip,
                         static_cast<qsizetype>(Size - skip));
  QByteArray stream = input;
  QByteArray unbroken = input;
  unbroken.replace("\n", "");
  if (repeat && !unbroken.isEmpty()) {
    const size_t copies = std::min<size_t>(Data[1] * kCopiesPerUnit,
                                           kMaxRepeated / static_cast<size_t>(unbroken.size()));
    for (size_t i = 0; i < copies; ++i) stream.append(unbroken);
  }

  MustNotThrow("the frame reader", [&] {
    std::vector<TDdeRead> reads;
    TDdeFrameReader reader;
    bool over = false;  // the reader gave an error or the end
    const auto takeAll = [&] {
      while (!over) {
        TDdeRead read = reader.Next();
        if (read.Kind == TDdeRead::Wait) {
          Check(reader.Buffered() <= DdeWire::kMaxFrame + 1 + block,
                "the reader holds more than a frame and a block");
          return;
        }
        over = read.Kind != TDdeRead::Transaction;
        if (!over) CheckFieldCount(read.Command);
        reads.push_back(std::move(read));
      }
    };
    for (qsizetype pos = 0; pos < stream.size(); pos += block) {
      reader.Append(QByteArrayView(stream).sliced(pos, std::min(block, stream.size() - pos)));
      takeAll();
    }
    reader.EndOfInput();
    takeAll();

    const std::vector<TDdeRead> expected = Expected(stream);
    Check(reads.size() == expected.size(), "the reader gives another number of reads");
    for (size_t i = 0; i < reads.size(); ++i) {
      Check(SameRead(reads[i], expected[i]), "the reader gives another read than the lines");
    }
    Check(SameRead(reader.Next(), reads.back()), "the reader's last read does not stay");
    Check(reader.Buffered() == 0 || reads.back().Kind != TDdeRead::Error,
          "the reader holds input after an error");

    CheckFieldCount(ParseCommand(input));
  });
  return 0;
}

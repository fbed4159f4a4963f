// The reader keeps a connection's input in one buffer and remembers how far it has looked for a
// line end, so bytes arriving a few at a time are scanned once, not once per arrival. Frames
// are cut out only when asked for: the service takes them in slices of its event loop and stops
// reading meanwhile, so the buffer holds at most one unfinished frame and one read.
//
// The length limit is checked on each frame when its line end comes, and on the unfinished tail
// only once no complete frame is left in front of it: a burst of short frames that together
// outgrow one frame is not an overlong frame. A tail of kMaxFrame + 1 bytes may still end in a
// CR and become legal; one byte more cannot, and is refused without waiting for its line end.
//
// What the verbs take is data in kVerbs below, so that the service only decides what a
// transaction does, never whether it is well formed.

#include "platform/dde/DdeFrameReader.h"

#include <algorithm>
#include <array>

#include "platform/dde/DdeProtocol.h"

namespace {

struct TVerbSyntax {
  const char* Name;
  TDdeVerb Verb;
  int MinFields;
  int MaxFields;
  bool LastTakesBlanks;  // the last field is data, running to the end of the frame
};

constexpr std::array kVerbs{
    TVerbSyntax{DdeWire::kConnect, TDdeVerb::Connect, 1, 2, false},
    TVerbSyntax{DdeWire::kPoke, TDdeVerb::Poke, 2, 3, true},
    TVerbSyntax{DdeWire::kRequest, TDdeVerb::Request, 2, 2, false},
    TVerbSyntax{DdeWire::kAdvise, TDdeVerb::Advise, 3, 3, false},
    TVerbSyntax{DdeWire::kUnadvise, TDdeVerb::Unadvise, 1, 2, false},
    TVerbSyntax{DdeWire::kExecute, TDdeVerb::Execute, 0, 1, true},
    TVerbSyntax{DdeWire::kDisconnect, TDdeVerb::Disconnect, 0, 0, false},
};

TDdeRead Read(TDdeRead::TKind Kind, TDdeCommand Command = {}, const char* Reason = nullptr) {
  TDdeRead read;
  read.Kind = Kind;
  read.Command = std::move(Command);
  read.Reason = Reason;
  return read;
}

TDdeCommand Malformed(TDdeVerb Verb) {
  TDdeCommand command;
  command.Verb = Verb;
  command.Error = DdeWire::Reason::kMalformed;
  return command;
}

}  // namespace

TDdeCommand ParseCommand(const QByteArray& Frame) {
  const qsizetype blank = Frame.indexOf(' ');
  const QByteArrayView verb = QByteArrayView(Frame).first(blank < 0 ? Frame.size() : blank);
  const auto syntax = std::find_if(kVerbs.begin(), kVerbs.end(), [&](const TVerbSyntax& s) {
    return verb.compare(s.Name, Qt::CaseInsensitive) == 0;
  });
  if (syntax == kVerbs.end()) return {};

  QList<QByteArray> parts = DdeWire::SplitFrame(Frame, syntax->MaxFields + 1);
  if (parts.size() < syntax->MinFields + 1 ||
      (!syntax->LastTakesBlanks && parts.last().contains(' ')))
    return Malformed(syntax->Verb);
  parts.removeFirst();
  for (QByteArray& part : parts) {
    std::optional<QByteArray> text = DdeWire::Unescape(part);
    if (!text) return Malformed(syntax->Verb);
    part = std::move(*text);
  }
  if (syntax->Verb == TDdeVerb::Advise) {
    QByteArray mode = parts[2].toUpper();
    if (mode != DdeWire::kHot && mode != DdeWire::kWarm) return Malformed(syntax->Verb);
    parts[2] = std::move(mode);
  }
  TDdeCommand command;
  command.Verb = syntax->Verb;
  command.Fields = std::move(parts);
  return command;
}

void TDdeFrameReader::Append(QByteArrayView Bytes) {
  if (ended_ || failed_) return;
  if (pos_ > 0) {
    buffer_.remove(0, pos_);
    scanned_ -= pos_;
    if (lf_ >= 0) lf_ -= pos_;
    pos_ = 0;
  }
  buffer_.append(Bytes);
}

void TDdeFrameReader::EndOfInput() {
  ended_ = true;
}

bool TDdeFrameReader::HasFrame() {
  if (failed_) return false;
  if (lf_ < 0) {
    lf_ = buffer_.indexOf('\n', std::max(scanned_, pos_));
    scanned_ = lf_ < 0 ? buffer_.size() : lf_;
  }
  return lf_ >= 0;
}

TDdeRead TDdeFrameReader::Next() {
  if (failed_) return Read(TDdeRead::Error, {}, failed_);
  if (!HasFrame()) {
    const qsizetype tail = buffer_.size() - pos_;
    if (tail > DdeWire::kMaxFrame + 1) return Fail(DdeWire::Reason::kTooLong);
    if (!ended_) return Read(TDdeRead::Wait);
    if (tail > 0) return Fail(DdeWire::Reason::kUnterminated);
    return Read(TDdeRead::End);
  }
  QByteArray frame = buffer_.mid(pos_, lf_ - pos_);
  pos_ = lf_ + 1;
  scanned_ = pos_;
  lf_ = -1;
  if (frame.endsWith('\r')) frame.chop(1);
  if (frame.size() > DdeWire::kMaxFrame) return Fail(DdeWire::Reason::kTooLong);
  return Read(TDdeRead::Transaction, ParseCommand(frame));
}

TDdeRead TDdeFrameReader::Fail(const char* Reason) {
  failed_ = Reason;
  buffer_ = QByteArray();
  pos_ = scanned_ = 0;
  lf_ = -1;
  return Read(TDdeRead::Error, {}, Reason);
}

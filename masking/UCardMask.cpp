// The masks work on copies, never on the message a caller holds: the capture keeps parsing
// with one object, and describe --show-card-data must see the values as they came. Where a
// secret sits inside the private data is the description's knowledge (its layouts), so the
// spans come from there and only the hiding policy lives here.

#include "masking/UCardMask.h"

#include <algorithm>
#include <array>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"
#include "formats/describe/UDescribeRegistrationSms.h"
#include "masking/UDigitRuns.h"

namespace {

constexpr std::array kHiddenBits = {35, 36, 45, 52, 55};

}  // namespace

std::unique_ptr<TAFormatISO8583> MaskCardData(const TAFormatISO8583& Message) {
  auto copy = Message.Clone();
  // The raw text is whatever a caller stored; hide anything in it that looks like a card number.
  copy->TAFormat::Unpack(MaskDigitRuns(Message.RawData()));
  for (int n = 2; n <= 128; ++n)
    if (MasksBit(n) && Message.HasBit(n)) copy->SetBit(n, MaskedBit(Message, n));
  return copy;
}

bool MasksBit(int Bit) {
  return Bit == 2 || Bit == 48 ||
         std::find(kHiddenBits.begin(), kHiddenBits.end(), Bit) != kHiddenBits.end();
}

std::string MaskedBit(const TAFormatISO8583& Message, int Bit) {
  std::string value(Message.GetBit(Bit));
  MaskBitInPlace(Message, Bit, value);
  return value;
}

void MaskBitInPlace(const TAFormatISO8583& Message, int Bit, std::span<char> Value) {
  if (Bit == 2) {
    describe::Hide(Value, 1, static_cast<int>(Value.size()), 6, 4, 13);
    return;
  }
  // A registration carries its PAN and PIN inside the private data, out of reach of the bits.
  if (Bit == 48) {
    for (const TSecretSpan& s : RegistrationSecrets(Message))
      describe::Hide(Value, s.Pos, s.Width, s.KeepFirst, s.KeepLast, s.MinKeepLength);
    return;
  }
  std::fill(Value.begin(), Value.end(), '*');
}

std::string HideRegistrationSecrets(const TAFormatISO8583& Message) {
  return MaskedBit(Message, 48);
}

std::string MaskDigitRuns(std::string_view Text) {
  std::string out(Text);
  ForEachDigitRun(Text, 13, [&](size_t Pos, std::string_view Run) {
    std::fill(out.begin() + static_cast<ptrdiff_t>(Pos + 6),
              out.begin() + static_cast<ptrdiff_t>(Pos + Run.size() - 4), '*');
  });
  return out;
}

std::string MaskDigitRuns(std::string_view Text, const std::vector<TTextSpan>& Inserted) {
  // The text without the inserted bytes is masked as any text; its bytes then go back to the
  // places they came from, around the inserted ones.
  std::string joined;
  joined.reserve(Text.size());
  size_t from = 0;
  for (const TTextSpan& s : Inserted) {
    if (s.Pos >= Text.size()) break;
    joined.append(Text.substr(from, s.Pos - std::min(from, s.Pos)));
    from = std::max(from, s.Pos + s.Length);
  }
  if (from < Text.size()) joined.append(Text.substr(from));

  const std::string masked = MaskDigitRuns(joined);

  std::string out(Text);
  size_t next = 0;  // the next byte of masked to put back
  size_t pos = 0;
  for (const TTextSpan& s : Inserted) {
    if (s.Pos >= Text.size()) break;
    for (; pos < s.Pos; ++pos) out[pos] = masked[next++];
    pos = std::max(pos, s.Pos + s.Length);
  }
  for (; pos < out.size(); ++pos) out[pos] = masked[next++];
  return out;
}

#include "formats/UAFormat.h"

#include "util/UAUtils.h"

// The base class knows nothing of any protocol: its wire text is its raw text. Derived classes
// change what a message is by replacing GetKey, Pack and Unpack; the description and the copy
// below always go through those virtual slots so that they describe and copy the derived
// message, not the raw text.

std::string TAFormat::GetKey() const {
  return FKey;
}

std::string TAFormat::Pack() const {
  return FRawData;
}

void TAFormat::Unpack(const std::string& WireText) {
  FRawData = WireText;
}

std::string TAFormat::Describe() const {
  std::string out;
  AppendDescription(out, 0);
  return out;
}

void TAFormat::AppendDescription(std::string& Out, size_t Room) const {
  const std::string packed = Pack();
  const std::string raw = PercentEscape(FRawData);
  const std::string sourcePort = std::to_string(FSourcePort);
  const std::string destPort = std::to_string(FDestPort);
  static constexpr std::string_view kLabels[] = {
      "\r\nMessage         : [", "]\r\nRawData         : [", "]\r\nSourceIP        : ",
      "\r\nSourcePort      : ",  "\r\nDestIP          : ",   "\r\nDestPort        : ",
  };
  // One allocation for the whole text, and for what the caller adds after it.
  size_t size = Out.size() + Room + 3 * packed.size() + raw.size() + FSourceIP.size() +
                sourcePort.size() + FDestIP.size() + destPort.size();
  for (std::string_view label : kLabels) size += label.size();
  Out.reserve(size);
  Out.append(kLabels[0]);
  AppendHexDump(Out, packed);
  Out.append(kLabels[1]).append(raw);
  Out.append(kLabels[2]).append(FSourceIP);
  Out.append(kLabels[3]).append(sourcePort);
  Out.append(kLabels[4]).append(FDestIP);
  Out.append(kLabels[5]).append(destPort);
}

void TAFormat::AssignTo(TPersistent& Dest) const {
  auto* target = dynamic_cast<TAFormat*>(&Dest);
  if (!target) {
    TPersistent::AssignTo(Dest);
    return;
  }
  target->FSourceIP = FSourceIP;
  target->FSourcePort = FSourcePort;
  target->FDestIP = FDestIP;
  target->FDestPort = FDestPort;
  target->FRawData = FRawData;
  // The key comes from this class's GetKey, which a derived class computes from its content.
  target->SetKey(GetKey());
  // Pack() is a fresh text, so a self-copy cannot unpack from storage it is overwriting.
  target->Unpack(Pack());
}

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
  out += "\r\nMessage         : [";
  out += HexDump(Pack());
  out += "]\r\nRawData         : [";
  out += PercentEscape(FRawData);
  out += "]\r\nSourceIP        : ";
  out += FSourceIP;
  out += "\r\nSourcePort      : ";
  out += std::to_string(FSourcePort);
  out += "\r\nDestIP          : ";
  out += FDestIP;
  out += "\r\nDestPort        : ";
  out += std::to_string(FDestPort);
  return out;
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

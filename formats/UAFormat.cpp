#include "formats/UAFormat.h"
std::string TAFormat::GetKey() const { return FKey; }
std::string TAFormat::Pack() const { return FRawData; }
void TAFormat::Unpack(const std::string& WireText) { FRawData = WireText; }
std::string TAFormat::Describe() const { return {}; }
void TAFormat::AssignTo(TPersistent& Dest) const { TPersistent::AssignTo(Dest); }

#include "formats/UAFormatISO8583.h"
namespace { const TFieldSpec kEmpty{}; const std::string kNone; }
const TFieldSpec& GetFieldSpec(uint8_t) { return kEmpty; }
void TAUserData::AssignTo(TPersistent& Dest) const { TPersistent::AssignTo(Dest); }
TAFormatISO8583::TAFormatISO8583(uint8_t Dialect) : FDialect(Dialect), FUserData(std::make_unique<TAUserData>()) {}
TAFormatISO8583::~TAFormatISO8583() = default;
std::unique_ptr<TAFormatISO8583> TAFormatISO8583::Create(uint8_t Dialect) { return std::make_unique<TAFormatISO8583>(Dialect); }
std::unique_ptr<TAFormatISO8583> TAFormatISO8583::CreateFromData(const std::string& WireText, uint8_t Dialect) {
  auto m = Create(Dialect); m->Unpack(WireText); return m;
}
const std::string& TAFormatISO8583::GetBit(int32_t) const { return kNone; }
bool TAFormatISO8583::HasBit(int32_t) const { return false; }
void TAFormatISO8583::SetMessageType(std::string_view) {}
void TAFormatISO8583::ParseBitmap(std::string_view) {}
std::string TAFormatISO8583::GetBitmapText() const { return {}; }
void TAFormatISO8583::Unpack(const std::string&) {}
std::string TAFormatISO8583::Pack() const { return {}; }
std::string TAFormatISO8583::GetKey() const { return {}; }
std::string TAFormatISO8583::Describe() const { return {}; }
void TAFormatISO8583::AssignTo(TPersistent& Dest) const { TAFormat::AssignTo(Dest); }
std::unique_ptr<TAFormatISO8583> MaskCardData(const TAFormatISO8583& Message) { return TAFormatISO8583::Create(Message.FDialect); }
std::string MaskDigitRuns(std::string_view Text) { return std::string(Text); }

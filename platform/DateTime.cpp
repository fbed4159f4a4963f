#include "platform/DateTime.h"
std::optional<TDateTime> TryEncodeDateTime(int, int, int, int, int, int, int) { return std::nullopt; }
TDateTime Now() { return {}; }
TDateTimeParts DecodeDateTime(TDateTime) { return {1899, 12, 30, 0, 0, 0, 0}; }
std::string FormatDateTime(std::string_view, TDateTime, char, char) { return {}; }

#include "util/UAUtils.h"
std::string_view Trim(std::string_view Text) { return Text; }
std::string PercentEscape(std::string_view Text) { return std::string(Text); }
std::string PadRight(std::string_view Text, int) { return std::string(Text); }
std::string HexDump(std::string_view Text) { return std::string(Text); }

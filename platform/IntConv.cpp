#include "platform/IntConv.h"
std::optional<int32_t> TryStrToInt(std::string_view) { return std::nullopt; }
int32_t StrToIntDef(std::string_view Text, int32_t Default) { return TryStrToInt(Text).value_or(Default); }

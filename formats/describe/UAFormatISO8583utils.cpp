// Not written yet.

#include "formats/describe/UAFormatISO8583utils.h"

std::string DescribeBits(const TAFormatISO8583& /*Message*/) { return {}; }

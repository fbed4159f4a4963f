// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeBillList.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribeBillList(std::string_view /*Text*/) { return {}; }
std::string DescribePrivateData11(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData152(const TAFormatISO8583& /*Message*/) { return {}; }

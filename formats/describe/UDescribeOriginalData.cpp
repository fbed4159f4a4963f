// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeOriginalData.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribeOriginalData0(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribeOriginalData66(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribeOriginalDataOther(const TAFormatISO8583& /*Message*/) { return {}; }

// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeWindowBalance.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribePrivateData131(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData161(const TAFormatISO8583& /*Message*/) { return {}; }

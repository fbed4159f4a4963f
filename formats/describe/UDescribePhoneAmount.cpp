// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribePhoneAmount.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribePrivateData121(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData66(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData151(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData141(const TAFormatISO8583& /*Message*/) { return {}; }

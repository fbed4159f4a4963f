// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeRegistrationSms.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribePrivateData511(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData512(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData521(const TAFormatISO8583& /*Message*/) { return {}; }

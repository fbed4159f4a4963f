// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeCustomerBill.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribePrivateData122(const TAFormatISO8583& /*Message*/) { return {}; }
std::string DescribePrivateData132(const TAFormatISO8583& /*Message*/) { return {}; }

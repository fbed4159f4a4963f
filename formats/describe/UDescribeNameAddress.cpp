// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeNameAddress.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribePrivateData300(const TAFormatISO8583& /*Message*/) { return {}; }

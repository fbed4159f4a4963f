// Not written yet: every decoder here returns the empty text.

#include "formats/describe/UDescribeBillDueDate.h"

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

std::string DescribePrivateData162(const TAFormatISO8583& /*Message*/) { return {}; }

#pragma once
// The detailed listing of an ISO 8583 message and the dispatch that picks a decoder for the
// private data (bit 48) and the original data (bit 90). The decoders live one module per
// family; they only read the message and never throw on any message the parser can hold:
// short or missing sub-fields print as empty brackets. Every non-empty decoder text begins
// with "\r\n" and ends with "]".

#include <string>

#include "formats/describe/UDescribeBillDueDate.h"
#include "formats/describe/UDescribeBillList.h"
#include "formats/describe/UDescribeCustomerBill.h"
#include "formats/describe/UDescribeNameAddress.h"
#include "formats/describe/UDescribeOriginalData.h"
#include "formats/describe/UDescribePhoneAmount.h"
#include "formats/describe/UDescribeRegistrationSms.h"
#include "formats/describe/UDescribeWindowBalance.h"

class TAFormatISO8583;

// Header, message type, bitmap, every present bit 2..128 each followed by the decoding that
// the dispatch picks (bit 48 by the code in bit 63 or by dialect 4; bit 90), then the tailer.
// Lines separated by "\r\n"; no line break at either end.
std::string DescribeBits(const TAFormatISO8583& Message);

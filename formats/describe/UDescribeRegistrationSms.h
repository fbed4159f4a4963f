#pragma once
// Registration and SMS decoders: bit 48 of codes 511, 512 and 521 (the PIN masked).

#include <string>
#include <string_view>

class TAFormatISO8583;

std::string DescribePrivateData511(const TAFormatISO8583& Message);
std::string DescribePrivateData512(const TAFormatISO8583& Message);
std::string DescribePrivateData521(const TAFormatISO8583& Message);

// Bit 48 of Message with the secrets of a registration hidden and its length unchanged, for
// outputs that must not show card data. Under bit-63 code 511 the PIN becomes all "*" and the
// PAN keeps its first 6 and last 4 characters (all "*" when shorter than 13), as bit 2 does;
// under code 512 the PIN after the account list becomes all "*". The message type is not
// looked at, so a registration sent under an unexpected type is hidden too. Any other code
// gives bit 48 unchanged.
std::string HideRegistrationSecrets(const TAFormatISO8583& Message);

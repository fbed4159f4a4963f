#pragma once
// Registration and SMS decoders: bit 48 of codes 511, 512 and 521 (the PIN masked).

#include <string>
#include <string_view>
#include <vector>

class TAFormatISO8583;

std::string DescribePrivateData511(const TAFormatISO8583& Message);
std::string DescribePrivateData512(const TAFormatISO8583& Message);
std::string DescribePrivateData521(const TAFormatISO8583& Message);

// Where the secrets of a registration sit in bit 48, for the card-data masking: under bit-63
// code 511 the PAN (shown as a card number is: first 6 and last 4 kept from 13 characters on)
// and the PIN; under code 512 the PIN after the account list. The message type is not looked
// at, so a registration sent under an unexpected type is covered too. Any other code: none.
struct TSecretSpan {
  int Pos;    // from 1, in the bit-48 value
  int Width;  // may run past the end of the value
  int KeepFirst = 0;
  int KeepLast = 0;
  int MinKeepLength = 0;  // shorter: hidden whole
};
std::vector<TSecretSpan> RegistrationSecrets(const TAFormatISO8583& Message);

#pragma once
// What the numbers of an ISO 8583:1987 message mean to a reader: the names of the data
// elements, the classes and functions of the message type, and the response codes of bit 39.
// For readers only: nothing parses or builds by them. Standard library only.

#include <string>
#include <string_view>

// The 1987 name of data element Bit ("Processing code" for 3); empty outside 1 to 128.
std::string_view DataElementName(int Bit);

// What a message type of version 0 (1987) is: its class and function ("0210" gives "Financial
// transaction response"), and its origin after a comma when that is not the acquirer ("0401"
// gives "Reversal request, acquirer repeat"). Empty when MessageType is not four digits, its
// version is not 0, or the standard names no such class, function or origin.
std::string MessageTypeMeaning(std::string_view MessageType);

// The 1987 meaning of a response code: exactly two decimal digits, "00" to "99" ("05" gives
// "do not honour"); empty for any other text.
std::string_view ResponseCodeMeaning(std::string_view Code);

// The words a listing shows after the line of bit Bit holding Value: the data element's name,
// and for bit 39 "Response code: " and the code's meaning ("Response code" alone when the code
// has none). Empty outside 1 to 128.
std::string BitNote(int Bit, std::string_view Value);

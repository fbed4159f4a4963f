#pragma once
// The hexadecimal input of describe --hex: pairs of hexadecimal digits, in either case, for
// messages that are hard to type. Whitespace (blank, tab, line feed, carriage return, vertical
// tab, form feed) is ignored anywhere, between the two digits of a pair too.

#include <optional>
#include <string>
#include <string_view>

// The bytes the pairs of Text stand for; nothing when Text holds any other character or an
// odd number of digits. The empty text (or whitespace alone) is no bytes.
std::optional<std::string> ReadHexInput(std::string_view Text);

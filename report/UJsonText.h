#pragma once
// Trace text for JSON: every output of report/ is valid UTF-8, whatever bytes a trace holds.
// Standard library only.

#include <string>
#include <string_view>

// Appends Text read as Windows-1252, the code page the console shows traces in, as UTF-8:
// bytes below 0x80 stay as they are (control bytes included, for the JSON writer to escape),
// 0x80 to 0x9F become their Windows-1252 characters (the five the code page leaves undefined,
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D, the C1 control of the same number), 0xA0 to 0xFF the
// Latin-1 character of the same number.
void AppendWindows1252AsUtf8(std::string& Out, std::string_view Text);
std::string Windows1252ToUtf8(std::string_view Text);

// Appends Json, the text of a JSON value written by a library from UTF-8 strings, and LF,
// with the control characters a library may leave raw escaped too: 0x7F and the C1 controls
// U+0080 to U+009F become \u007f and \u0080 to \u009f, which a terminal cannot act on.
void AppendJsonLine(std::string& Out, std::string_view Json);

#pragma once
// The detailed description of one message in the forms an analyst feeds to other tools or
// reads without a reference book: as JSON, and as text with the names of what it lists.
// Standard library only.

#include <string>

class TAFormatISO8583;

// One line, LF included:
//   {"wire":"<Pack() as hexadecimal>","header":"","mti":"0210","bitmap":"...",
//    "fields":[{"bit":3,"value":"380000"},{"bit":48,"value":"...","items":[
//      {"label":"Status","value":"2"},{"label":"BillRef","index":1,"value":"REF00000001"}]}],
//    "tailer":""}
// Fields in ascending order, each with "name" after its value when Names is set; "items" only
// on a field the description decodes (bits 48 and 90), in the description's order, each label
// trimmed of blanks and of the brackets of an entry's number, which becomes "index". A binary
// bitmap is given as hexadecimal. Texts are read as Windows-1252 and escaped as the JSON
// records are (UJsonWriter.h). Message is shown as given: mask it first to hide card data.
std::string DescriptionJson(const TAFormatISO8583& Message, bool Names);

// Message.Describe() with two blanks and a name after some lines: after the MessageType line
// the type's meaning, after each bit line its BitNote (UFieldNames.h). A line with nothing to
// add stays as it is.
std::string DescribeWithNames(const TAFormatISO8583& Message);

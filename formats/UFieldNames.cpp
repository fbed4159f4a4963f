// The names follow the public descriptions of ISO 8583:1987, lower-cased after the first word
// of a data element and wholly for response codes, the way a log line reads them. Ranges the
// standard keeps in reserve are named as reserved, so every number has an answer: a reader who
// meets a reserved bit learns that it is one rather than seeing nothing.

#include "formats/UFieldNames.h"

#include <array>

namespace {

// Turns numbers from an ISO 8583 message into English text by position in constant tables: a bit
// number, a message type digit or a two-digit response code becomes a row index. Each lookup
// checks its input before indexing and answers input it cannot name with an empty result instead
// of an error. BitNote sits on top, joining the data element lookup with the response code lookup
// for one bit, while MessageTypeMeaning stands apart and builds its sentence from three small
// tables. Nothing here is modified at run time, so calls may come in any order.
constexpr int kBits = 128;
// The one bit whose value BitNote reads; for every other bit the name alone is the answer.
constexpr int kResponseCodeBit = 39;

// Row n - 1 names bit n.
constexpr std::array<std::string_view, kBits> kDataElements = {
    // 1
    "Bitmap, secondary",
    "Primary account number",
    "Processing code",
    "Amount, transaction",
    "Amount, settlement",
    "Amount, cardholder billing",
    "Transmission date and time",
    "Amount, cardholder billing fee",
    "Conversion rate, settlement",
    "Conversion rate, cardholder billing",
    // 11
    "System trace audit number",
    "Time, local transaction",
    "Date, local transaction",
    "Date, expiration",
    "Date, settlement",
    "Date, conversion",
    "Date, capture",
    "Merchant type",
    "Acquiring institution country code",
    "Primary account number extended, country code",
    // 21
    "Forwarding institution country code",
    "Point of service entry mode",
    "Card sequence number",
    "Network international identifier",
    "Point of service condition code",
    "Point of service PIN capture code",
    "Authorization identification response length",
    "Amount, transaction fee",
    "Amount, settlement fee",
    "Amount, transaction processing fee",
    // 31
    "Amount, settlement processing fee",
    "Acquiring institution identification code",
    "Forwarding institution identification code",
    "Primary account number, extended",
    "Track 2 data",
    "Track 3 data",
    "Retrieval reference number",
    "Authorization identification response",
    "Response code",
    "Service restriction code",
    // 41
    "Card acceptor terminal identification",
    "Card acceptor identification code",
    "Card acceptor name/location",
    "Additional response data",
    "Track 1 data",
    "Additional data - ISO",
    "Additional data - national",
    "Additional data - private",
    "Currency code, transaction",
    "Currency code, settlement",
    // 51
    "Currency code, cardholder billing",
    "Personal identification number data",
    "Security related control information",
    "Additional amounts",
    "Reserved ISO",
    "Reserved ISO",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    // 61
    "Reserved private",
    "Reserved private",
    "Reserved private",
    "Message authentication code",
    "Bitmap, tertiary",
    "Settlement code",
    "Extended payment code",
    "Receiving institution country code",
    "Settlement institution country code",
    "Network management information code",
    // 71
    "Message number",
    "Message number, last",
    "Date, action",
    "Credits, number",
    "Credits, reversal number",
    "Debits, number",
    "Debits, reversal number",
    "Transfer, number",
    "Transfer, reversal number",
    "Inquiries, number",
    // 81
    "Authorizations, number",
    "Credits, processing fee amount",
    "Credits, transaction fee amount",
    "Debits, processing fee amount",
    "Debits, transaction fee amount",
    "Credits, amount",
    "Credits, reversal amount",
    "Debits, amount",
    "Debits, reversal amount",
    "Original data elements",
    // 91
    "File update code",
    "File security code",
    "Response indicator",
    "Service indicator",
    "Replacement amounts",
    "Message security code",
    "Amount, net settlement",
    "Payee",
    "Settlement institution identification code",
    "Receiving institution identification code",
    // 101
    "File name",
    "Account identification 1",
    "Account identification 2",
    "Transaction description",
    "Reserved ISO",
    "Reserved ISO",
    "Reserved ISO",
    "Reserved ISO",
    "Reserved ISO",
    "Reserved ISO",
    // 111
    "Reserved ISO",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved national",
    "Reserved private",
    // 121
    "Reserved private",
    "Reserved private",
    "Reserved private",
    "Reserved private",
    "Reserved private",
    "Reserved private",
    "Reserved private",
    "Message authentication code",
};
static_assert(kDataElements.size() == kBits);

// Message type digits 2 to 4 of version 0; an empty row is a digit the standard does not name.
constexpr std::array<std::string_view, 10> kClasses = {
    "",
    "Authorization",
    "Financial transaction",
    "File update",
    "Reversal",
    "Reconciliation control",
    "Administrative",
    "Fee collection",
    "Network management",
    "Reserved by ISO",
};
// Indexed by the third digit. The empty rows 6 and 7 make MessageTypeMeaning give up on the whole
// type, so "0260" yields nothing although its class digit 2 is named. Filling such a row is enough
// to make the digit accepted.
constexpr std::array<std::string_view, 10> kFunctions = {
    "request",
    "response",
    "advice",
    "advice response",
    "notification",
    "notification acknowledgement",
    "",
    "",
    "response acknowledgement",
    "negative acknowledgement",
};
// The acquirer, by far the most common, goes without saying.
constexpr std::array<std::string_view, 10> kOrigins = {
    "", "acquirer repeat", "card issuer", "card issuer repeat", "other", "other repeat", "", "", "",
    "",
};

// The row number is the code itself, with no offset, unlike the data elements. Order therefore
// carries the meaning: a row inserted or dropped in the middle would shift the text of every code
// after it.
constexpr std::array<std::string_view, 100> kResponseCodes = {
    // 00
    "approved",
    "refer to card issuer",
    "refer to card issuer, special condition",
    "invalid merchant",
    "pick-up card",
    "do not honour",
    "error",
    "pick-up card, special condition",
    "honour with identification",
    "request in progress",
    // 10
    "approved for partial amount",
    "approved (VIP)",
    "invalid transaction",
    "invalid amount",
    "invalid card number (no such number)",
    "no such issuer",
    "approved, update track 3",
    "customer cancellation",
    "customer dispute",
    "re-enter transaction",
    // 20
    "invalid response",
    "no action taken",
    "suspected malfunction",
    "unacceptable transaction fee",
    "file update not supported by receiver",
    "unable to locate record on file",
    "duplicate file update record, old record replaced",
    "file update field edit error",
    "file update file locked out",
    "file update not successful, contact acquirer",
    // 30
    "format error",
    "bank not supported by switch",
    "completed partially",
    "expired card, pick-up",
    "suspected fraud, pick-up",
    "card acceptor contact acquirer, pick-up",
    "restricted card, pick-up",
    "card acceptor call acquirer security, pick-up",
    "allowable PIN tries exceeded, pick-up",
    "no credit account",
    // 40
    "requested function not supported",
    "lost card, pick-up",
    "no universal account",
    "stolen card, pick-up",
    "no investment account",
    "reserved for ISO use",
    "reserved for ISO use",
    "reserved for ISO use",
    "reserved for ISO use",
    "reserved for ISO use",
    // 50
    "reserved for ISO use",
    "not sufficient funds",
    "no chequing account",
    "no savings account",
    "expired card",
    "incorrect personal identification number",
    "no card record",
    "transaction not permitted to cardholder",
    "transaction not permitted to terminal",
    "suspected fraud",
    // 60
    "card acceptor contact acquirer",
    "exceeds withdrawal amount limit",
    "restricted card",
    "security violation",
    "original amount incorrect",
    "exceeds withdrawal frequency limit",
    "card acceptor call acquirer's security department",
    "hard capture (requires that card be picked up at ATM)",
    "response received too late",
    "reserved for ISO use",
    // 70
    "reserved for ISO use",
    "reserved for ISO use",
    "reserved for ISO use",
    "reserved for ISO use",
    "reserved for ISO use",
    "allowable number of PIN tries exceeded",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    // 80
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    "reserved for private use",
    // 90
    "cutoff is in process",
    "issuer or switch is inoperative",
    "financial institution or intermediate network facility cannot be found for routing",
    "transaction cannot be completed, violation of law",
    "duplicate transmission",
    "reconcile error",
    "system malfunction",
    "reserved for national use",
    "reserved for national use",
    "reserved for national use",
};
static_assert(kResponseCodes.size() == 100);

// Compares against the character range directly, so the result does not depend on the locale, and
// a negative char is simply not a digit. The callers rely on it before subtracting '0', which then
// gives 0 to 9.
bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

}  // namespace

// The view refers to a string literal, so it stays valid for the whole run and the caller need not
// copy it.
std::string_view DataElementName(int Bit) {
  // Must come before the subtraction below: bit 0 would become -1, and the cast would turn that
  // into a huge index.
  if (Bit < 1 || Bit > kBits) return {};
  return kDataElements[static_cast<size_t>(Bit - 1)];
}

// Checks the form first, then looks up one table per digit, and composes text only once all three
// digits are known to have a meaning. It returns a string of its own because the sentence is put
// together here and is no table row. Example: "0421" picks rows 4, 2 and 1 and gives "Reversal
// advice, acquirer repeat".
std::string MessageTypeMeaning(std::string_view MessageType) {
  // The length is settled first because the code below reads positions 0 to 3 without further
  // checks.
  if (MessageType.size() != 4) return {};
  // With all four characters known to be digits, each index below lies in 0 to 9, which matches
  // the ten rows of each table.
  for (char c : MessageType)
    if (!IsDigit(c)) return {};
  // The tables describe version 0 only, so "1200" is left unnamed instead of being read with the
  // wrong words.
  if (MessageType[0] != '0') return {};
  const std::string_view mtiClass = kClasses[static_cast<size_t>(MessageType[1] - '0')];
  const std::string_view function = kFunctions[static_cast<size_t>(MessageType[2] - '0')];
  // Kept as a number because the text alone cannot tell the two kinds of empty origin row apart:
  // row 0 is valid and unspoken, rows 6 to 9 are unnamed.
  const size_t originDigit = static_cast<size_t>(MessageType[3] - '0');
  const std::string_view origin = kOrigins[originDigit];
  // One unnamed digit voids the whole answer, so a reader never gets half a meaning. The exception
  // for origin digit 0 lets "0800" through as "Network management request", while "0806" comes
  // back empty.
  if (mtiClass.empty() || function.empty() || (originDigit != 0 && origin.empty())) return {};
  std::string meaning(mtiClass);
  meaning += ' ';
  meaning += function;
  // Only origin digit 0 can arrive here with an empty text, and skipping it avoids a dangling
  // comma.
  if (!origin.empty()) {
    meaning += ", ";
    meaning += origin;
  }
  return meaning;
}

// Like DataElementName, returns a view of a literal that outlives the call, whatever happens to
// Code.
std::string_view ResponseCodeMeaning(std::string_view Code) {
  // The size test stands first so that short-circuiting keeps Code[0] and Code[1] from being read
  // on an empty or one-character value. A padded code such as "05 " is refused, not trimmed.
  if (Code.size() != 2 || !IsDigit(Code[0]) || !IsDigit(Code[1])) return {};
  // Tens and units form the row: "51" gives 5 * 10 + 1 = 51, "not sufficient funds". Two digits
  // reach 99 at most, the last row.
  return kResponseCodes[static_cast<size_t>((Code[0] - '0') * 10 + (Code[1] - '0'))];
}

// Value matters for bit 39 only and may be anything, even empty, for the rest. With bit 39, "91"
// gives "Response code: issuer or switch is inoperative".
std::string BitNote(int Bit, std::string_view Value) {
  // An out-of-range bit gives an empty name here, and as it cannot equal 39, the next line returns
  // that empty note.
  std::string note(DataElementName(Bit));
  if (Bit != kResponseCodeBit) return note;
  const std::string_view meaning = ResponseCodeMeaning(Value);
  // The colon is added only together with a meaning, so a value such as "5" or "A1" leaves the
  // bare name without trailing punctuation.
  if (!meaning.empty()) {
    note += ": ";
    note += meaning;
  }
  return note;
}

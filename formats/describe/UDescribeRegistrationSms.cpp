// Registrations travel in administrative messages (0600 and their responses 0610): code 511
// registers a card with its children, code 512 a list of accounts. The PIN is never shown:
// its sub-field is replaced by as many "*" as it has characters. The same layouts tell the
// card-data masking where the PAN and PIN sit, since they travel inside the private data where
// a mask by bit number cannot reach them. Under code 512 the fields
// after the account list begin where the list ends, 22 characters further per account.
// An SMS record (code 521) has one layout whatever the message type.

#include "formats/describe/UDescribeRegistrationSms.h"

#include <algorithm>
#include <array>

#include "formats/UAFormatISO8583.h"
#include "formats/describe/UDescribeKit.h"

namespace {

using describe::Field;
using describe::Group;

constexpr std::string_view kNext = "]\r\n";

constexpr std::array kRegistrationTypes = {600, 610};

bool IsRegistration(const TAFormatISO8583& Message) {
  return std::ranges::find(kRegistrationTypes, describe::MessageTypeNumber(Message)) !=
         kRegistrationTypes.end();
}

// Code 511.
constexpr Field kCardPan{"        PAN : [", 7, 18, kNext};
constexpr std::array kCard = {
    Field{"    RegCode : [", 1, 4, kNext},
    Field{"    RegStat : [", 5, 2, kNext},
    kCardPan,
    Field{"     MSISDN : [", 25, 13, kNext},
    Field{"    AccType : [", 38, 2, kNext},
    Field{"   CustType : [", 40, 2, kNext},
};
constexpr Field kCardPin{"        PIN : [", 42, 6, kNext};
constexpr Field kChildNum{"   ChildNum : [", 48, 1};
constexpr Group kChildren{48, 1, 49, 13, "\r\n  childs[", "]"};

// Code 512. The fields after the list are given at their offset from where it ends.
constexpr std::array kAccountsHead = {
    Field{"    RegCode : [", 1, 4, kNext},
    Field{"    RegStat : [", 5, 2, kNext},
    Field{"     MSISDN : [", 7, 13, kNext},
    Field{"AccountsNum : [", 20, 1, kNext},
};
constexpr Group kAccounts{20, 1, 21, 22, " account[", kNext};
constexpr std::array kAccountsTail = {
    Field{"    Default : [", 0, 1, kNext},
    Field{"    Service : [", 1, 2, kNext},
};
constexpr Field kAccountsPin{"        PIN : [", 3, 6};

// Code 521: the first label carries its own line break.
constexpr std::array kSms = {
    Field{"\r\n   Direction: [", 1, 1, kNext}, Field{"    BankCode: [", 2, 3, kNext},
    Field{"      MSISDN: [", 5, 14, kNext},    Field{"     IODCode: [", 19, 2, kNext},
    Field{"    reserved: [", 21, 20, kNext},   Field{"         SMS: [", 41, 160},
};

}  // namespace

std::string DescribePrivateData511(const TAFormatISO8583& Message) {
  if (!IsRegistration(Message)) return {};
  describe::Writer out(Message.GetBit(48));
  out.Text("\r\n").Put(kCard);
  describe::PutMasked(out, kCardPin).Put(kChildNum);
  describe::PutGroup(out, kChildren);
  return out.Take();
}

std::string DescribePrivateData512(const TAFormatISO8583& Message) {
  if (!IsRegistration(Message)) return {};
  describe::Writer out(Message.GetBit(48));
  out.Text("\r\n").Put(kAccountsHead);
  const int p = describe::PutGroup(out, kAccounts);
  out.Put(kAccountsTail, p);
  describe::PutMasked(out, kAccountsPin, p);
  return out.Take();
}

std::vector<TSecretSpan> RegistrationSecrets(const TAFormatISO8583& Message) {
  switch (describe::PrivateDataCode(Message)) {
    case 511:
      return {{kCardPan.Pos, kCardPan.Width, 6, 4, 13}, {kCardPin.Pos, kCardPin.Width}};
    case 512:
      return {{describe::GroupEnd(Message.GetBit(48), kAccounts) + kAccountsPin.Pos,
               kAccountsPin.Width}};
  }
  return {};
}

std::string DescribePrivateData521(const TAFormatISO8583& Message) {
  return describe::Writer(Message.GetBit(48)).Put(kSms).Take();
}

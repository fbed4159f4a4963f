#pragma once
// Trace statistics: a sink of the capture's record events that counts messages by type, by
// source and destination and by response code, pairs requests with their responses to time
// them, lists what got no answer, and matches reversals to the transactions they cancel.
// Standard library only.
//
// Pairing. Message types are four digits: the third the function (0 request, 1 its response,
// 2 advice, 3 its response; others are neither), the fourth the origin (odd: a repeat). A
// repeat stands for its request (0201 for 0200). A response of type T answers an open request
// of type T - 10 that went the other way (its source is the request's destination and its
// destination the request's source) and has the same key: bits 13, 12 and 11, and bits 41 and
// 32 where present, each present or absent alike. Open requests with one key are answered first
// in, first out. A repeat whose request is still open is the same transaction sent again: it
// opens nothing, and its response is timed from the first request; a repeat whose request is
// not open opens one. A response that finds no open request is listed as having none.
//
// Response times: response timestamp minus request timestamp, in milliseconds, by the
// request's destination and by the request's type; left out when either timestamp came from
// the clock or the response's is the earlier.
//
// Reversals: every request or advice of class 04 (0400, 0420, ...) that is not a repeat of an
// open one. Bit 90 names the transaction it cancels in the layout the detailed description
// picks by bit 63 (OriginalDataElements); its original is the latest earlier request or advice
// (not of class 04) whose values of the named bits equal those, compared without surrounding
// blanks and, for digits, without leading zeros (bit 90 fills 32 and 41 out to a fixed width).
// Originals are looked for among the last kOriginalWindow requests only.
//
// Memory holds the open requests, the histograms, the series of TMessageSeries, the window of
// originals and the first ListLimit entries of each list; with no limit the lists are whole.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capture/ULogEvent.h"
#include "platform/DateTime.h"
#include "platform/LargeMemory.h"
#include "report/UHashIndex.h"
#include "report/UMessageSeries.h"
#include "report/UResponseTimes.h"

struct TStatsOptions {
  // How many entries each list keeps; 0 keeps them all.
  size_t ListLimit = 20;
  // Keys, addresses and bit 90 values in lists are shown in clear; otherwise every card number
  // the capture remembered and every run of 13 or more digits is hidden.
  bool ShowCardData = false;
  size_t SeriesBuckets = TMessageSeries::kDefaultMaxBuckets;
};

// One message in a list.
struct TListedMessage {
  TDateTime Timestamp{};
  bool ClockTime = false;
  std::string Type;
  std::string Source;
  std::string Destination;
  // The key as shown: "13=0615 12=080000 11=000001 41=TERM0001 32=123456", present bits only.
  std::string Key;

  friend bool operator==(const TListedMessage&, const TListedMessage&) = default;
};

struct TReversal {
  TListedMessage Message;
  // What bit 90 names, as shown: "type=0200 11=000123 13=1214 12=093000"; empty without bit 90.
  std::string Names;
  // The original's timestamp and type when one was found.
  std::optional<TDateTime> OriginalTime;
  std::string OriginalType;

  friend bool operator==(const TReversal&, const TReversal&) = default;
};

class TTraceStats : public TLogSink {
 public:
  static constexpr size_t kOriginalWindow = 100000;

  explicit TTraceStats(TStatsOptions Options = {});
  ~TTraceStats() override;

  // Counts a record event; other events are ignored.
  void Write(const TLogEvent& Event) override;

  const TStatsOptions& Options() const { return FOptions; }

  // Every record, rejected ones included; those rejected; those with a clock timestamp.
  int64_t Messages() const { return FMessages; }
  int64_t Rejected() const { return FRejected; }
  int64_t ClockTimes() const { return FClockTimes; }
  // First and last record timestamp that did not come from the clock.
  std::optional<TDateTime> First() const { return FFirst; }
  std::optional<TDateTime> Last() const { return FLast; }

  // Parsed messages by type; all records by source and destination (as shown).
  const std::map<std::string, int64_t>& ByType() const { return FByType; }
  const std::map<std::pair<std::string, std::string>, int64_t>& ByRoute() const { return FByRoute; }
  // Responses carrying bit 39, by its value; of them, those with "00".
  const std::map<std::string, int64_t>& ByResponseCode() const { return FByResponseCode; }
  int64_t Approved() const;
  int64_t WithResponseCode() const;

  // Requests and advices (a repeat that opened nothing not included), those answered,
  // repeats of an open request, responses, responses with no request.
  int64_t Requests() const { return FRequests; }
  int64_t Answered() const { return FAnswered; }
  int64_t Repeats() const { return FRepeats; }
  int64_t Responses() const { return FResponses; }
  // Requests still open: never answered.
  int64_t Unanswered() const { return static_cast<int64_t>(FOpenCount); }
  int64_t UnmatchedResponses() const { return FUnmatchedResponses; }
  // Answered pairs left out of the response times (clock timestamps, response before request).
  int64_t UntimedPairs() const { return FUntimed; }

  // Response times by the request's destination and by the request's type.
  const std::map<std::string, TResponseTimes>& TimesByDestination() const {
    return FTimesByDestination;
  }
  const std::map<std::string, TResponseTimes>& TimesByType() const { return FTimesByType; }

  // The open requests in the order they came, at most ListLimit of them.
  std::vector<TListedMessage> UnansweredList() const;
  // The responses with no request in the order they came, at most ListLimit.
  const std::vector<TListedMessage>& UnmatchedResponseList() const { return FUnmatchedList; }

  int64_t Reversals() const { return FReversals; }
  int64_t ReversalsMatched() const { return FReversalsMatched; }
  // The reversals in the order they came, at most ListLimit.
  const std::vector<TReversal>& ReversalList() const { return FReversalList; }

  // Parsed messages with a trace timestamp over time, by type: the type of number n is
  // SeriesTypes()[n].
  const TMessageSeries& Series() const { return FSeries; }
  const std::vector<std::string>& SeriesTypes() const { return FSeriesTypes; }

 private:
  struct TOpen;
  struct TOriginal;
  struct TOriginalIndex;
  struct TTypeCounts;
  struct TRouteCount;
  struct TNamedTimes;
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  void Count(const TRecordEvent& Record);
  void Pair(const TRecordEvent& Record, const TAFormatISO8583& Message);
  void Reversal(const TRecordEvent& Record, const TAFormatISO8583& Message);
  void RememberOriginal(const TRecordEvent& Record, const TAFormatISO8583& Message,
                        const std::string& Type);
  // The slot of the first open request whose pairing key is FKey (hashed Hash), or kNoSlot;
  // Before gets the slot before it in its chain (kNoSlot when it is the first).
  uint32_t FindOpen(uint64_t Hash, uint32_t& Before);
  TTypeCounts& TypeCounts(const std::string& Type);
  int64_t& RouteCount(const TRecordEvent& Record);
  // The times of Name in Times; Name is shown with RecentCards hidden when they are given.
  TResponseTimes& TimesOf(std::map<std::string, TResponseTimes>& Times,
                          std::vector<TNamedTimes>& Recent, const std::string& Name,
                          const std::vector<std::string>* RecentCards);
  TListedMessage Listed(const TRecordEvent& Record, const TAFormatISO8583* Message) const;
  // Text as shown in lists: card numbers hidden unless ShowCardData.
  std::string Shown(std::string Text, const std::vector<std::string>& RecentCards) const;
  bool Keeps(size_t Size) const { return FOptions.ListLimit == 0 || Size < FOptions.ListLimit; }

  TStatsOptions FOptions;

  int64_t FMessages = 0;
  int64_t FRejected = 0;
  int64_t FClockTimes = 0;
  std::optional<TDateTime> FFirst;
  std::optional<TDateTime> FLast;
  std::map<std::string, int64_t> FByType;
  std::map<std::pair<std::string, std::string>, int64_t> FByRoute;
  std::map<std::string, int64_t> FByResponseCode;
  // The types, routes and names seen so far with where they are counted, looked through before
  // the maps: a trace has a handful of each. Routes and names go here only when no list could
  // show them otherwise (no card number to hide in them).
  std::vector<TTypeCounts> FTypes;
  std::vector<TRouteCount> FRoutes;
  std::vector<TNamedTimes> FDestinations;
  std::vector<TNamedTimes> FRequestTypes;

  int64_t FRequests = 0;
  int64_t FAnswered = 0;
  int64_t FRepeats = 0;
  int64_t FResponses = 0;
  int64_t FUnmatchedResponses = 0;
  int64_t FUntimed = 0;
  uint64_t FSequence = 0;
  size_t FOpenCount = 0;
  // The open requests, in slots that are used again once answered; a chain through the slots
  // links those whose pairing keys hash alike, oldest first, and FOpenChains finds a chain's
  // first and last slot by the hash.
  std::vector<TOpen> FOpen;
  std::vector<uint32_t> FFreeOpen;
  THashIndex FOpenChains;
  std::string FKey;  // the pairing key of the message at hand
  std::map<std::string, TResponseTimes> FTimesByDestination;
  std::map<std::string, TResponseTimes> FTimesByType;
  std::vector<TListedMessage> FUnmatchedList;

  int64_t FReversals = 0;
  int64_t FReversalsMatched = 0;
  std::vector<TReversal> FReversalList;
  // The last kOriginalWindow requests, each in the slot of its number modulo the window; and one
  // index per combination of bits a reversal has asked for, made when first asked and brought
  // up to date when asked again.
  // A ring of kOriginalWindow, some megabytes, written through once as it fills.
  using TOriginalRing = std::vector<TOriginal, TRoomAllocator<TOriginal>>;
  TOriginalRing FOriginals;
  uint64_t FOriginalCount = 0;
  std::vector<TOriginalIndex> FIndexes;

  TMessageSeries FSeries;
  std::vector<std::string> FSeriesTypes;
  std::unordered_map<std::string, int> FSeriesTypeNumbers;
};

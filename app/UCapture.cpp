/*
 * Takes over a log sink, a status sink and a clock at construction, and holds them beside a
 * history and its index.
 */
#include "app/UCapture.h"
#include "formats/UAFormatISO8583.h"
TTraceCapture::TTraceCapture(TLogSink AddLog, TStatusSink UpdateStatus, TClock Clock)
    : FAddLog(std::move(AddLog)), FUpdateStatus(std::move(UpdateStatus)), FClock(std::move(Clock)) {}
TTraceCapture::~TTraceCapture() = default;
void TTraceCapture::isoChannelChange(std::string_view) {}
void TTraceCapture::ProcessMessage(const std::string&, const std::string&, TDateTime, const std::string&) {}
std::string TTraceCapture::FormatBits(const TAFormatISO8583&) const { return {}; }
// Both are emptied in one call, so neither keeps entries the other has lost; the sinks and the
// clock stay.
void TTraceCapture::ClearHistory() { FHistory.clear(); FHistoryIndex.clear(); }

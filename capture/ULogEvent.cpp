// The fan-out keeps plain pointers: its sinks are members of the same owner (the console, a
// command) and live at least as long as it does, so owning or counting them would only hide
// that order.

#include "capture/ULogEvent.h"

#include <vector>

void TLogFanOut::Add(TLogSink& Sink) {
  FSinks.push_back(&Sink);
}

void TLogFanOut::Remove(TLogSink& Sink) {
  std::erase(FSinks, &Sink);
}

void TLogFanOut::Write(const TLogEvent& Event) {
  for (TLogSink* sink : FSinks) sink->Write(Event);
}

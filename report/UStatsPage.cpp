// Charts are drawn by hand into SVG with fixed sizes and a fixed palette: a chart library
// would mean a script, and the page must stand alone. Every figure a chart shows is also in a
// table beside it, so the charts only need to be readable, not exact.
//
// Messages per second: the series' buckets divided by their width, one line per type for the
// six busiest types and one for the rest. Response times: the histogram folded into bins of
// powers of two (below 1 ms, 1-2, 2-4, ...), one small chart per destination, the busiest
// first. Response codes: one bar per code, "00" in green.

#include "report/UStatsPage.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One colour for each line SeriesChart can draw, kSeriesLines and one for the rest, so none
// repeats; the seventh is grey. CodesChart picks by position too, 2 for code 00 and 1 for the
// others, so a new order changes both charts.
constexpr std::array<std::string_view, 7> kPalette = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                                      "#9467bd", "#8c564b", "#7f7f7f"};
constexpr size_t kSeriesLines = 6;
constexpr size_t kHistograms = 12;
// TimesTable writes the column heads p50, p90 and p99 by hand, in this order; change both
// together.
constexpr int kPercentiles[] = {50, 90, 99};

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222;max-width:1000px}"
    "h1{font-size:22px}h2{font-size:17px;margin-top:28px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:8px 0}"
    "td,th{padding:2px 10px;border-bottom:1px solid #eee;text-align:left}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "svg{display:block;margin:8px 0}svg text{font-family:sans-serif;font-size:11px;fill:#333}"
    ".charts{display:flex;flex-wrap:wrap;gap:8px}";

// Text for HTML: markup characters as entities, bytes outside printable ASCII as "\xHH".
std::string Html(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    // Both kinds of quote are replaced too, since the result also lands inside attribute values,
    // such as Histogram's aria-label.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Backslash, x, two digits and the closing zero: exactly five characters, as byte is at
          // most 0xFF.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// Used for coordinates and axis labels alike. The decimal separator comes from the C locale, and
// SVG reads only a point, so the program must run in a locale that has one.
std::string Num(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", Value);
  return text;
}

// A round number at or above Value for an axis: 1, 2 or 5 times a power of ten.
double AxisTop(double Value) {
  // Tries 1, 2, 5, 10, 20, 50 and so on: 37 passes 20 and stops at 50. A Value of 1 or less, 0
  // included, gives 1, so the charts can divide by the result.
  double step = 1;
  while (step < Value) {
    if (step * 2 >= Value) return step * 2;
    if (step * 5 >= Value) return step * 5;
    step *= 10;
  }
  return step;
}

std::string Cell(std::string_view Text) {
  return "<td>" + Html(Text) + "</td>";
}
std::string NumCell(int64_t Value) {
  return "<td class=\"n\">" + std::to_string(Value) + "</td>";
}

// Y is the baseline of the text, not its top. Text is escaped here; Anchor is not, and must be one
// of SVG's own words start, middle or end.
std::string SvgText(double X, double Y, std::string_view Text, std::string_view Anchor = "start") {
  return "<text x=\"" + Num(X) + "\" y=\"" + Num(Y) + "\" text-anchor=\"" + std::string(Anchor) +
         "\">" + Html(Text) + "</text>";
}

std::string SeriesChart(const TTraceStats& S) {
  const TMessageSeries& series = S.Series();
  // Past this line there is at least one bucket, so n - 1 cannot wrap and rates[l][0] exists.
  if (series.Empty()) return "<p>No message with a trace timestamp.</p>";
  // Types by their total, busiest first; past kSeriesLines they are drawn as one.
  std::vector<int64_t> totals(S.SeriesTypes().size());
  // Type numbers in the buckets are positions in SeriesTypes(), which is why totals has one entry
  // for each of those.
  for (const auto& bucket : series.Buckets())
    for (const auto& [type, count] : bucket) totals[static_cast<size_t>(type)] += count;
  std::vector<int> order(totals.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Stable, so types with equal totals keep the order of their numbers, and with it their lines
  // and colours.
  std::ranges::stable_sort(order, [&](int A, int B) {
    return totals[static_cast<size_t>(A)] > totals[static_cast<size_t>(B)];
  });
  const size_t lines = std::min(order.size(), kSeriesLines + 1);
  std::vector<size_t> lineOf(totals.size());
  std::vector<std::string> names(lines);
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t line = std::min(i, kSeriesLines);
    lineOf[static_cast<size_t>(order[i])] = line;
    names[line] = i < kSeriesLines || order.size() == kSeriesLines + 1
                      ? S.SeriesTypes()[static_cast<size_t>(order[i])]
                      : std::string("other");
  }
  const size_t n = series.Buckets().size();
  // The bucket width is in milliseconds: 10 messages in a bucket of 4000 ms are 2.5 per second.
  const double seconds = static_cast<double>(series.Width()) / 1000.0;
  std::vector<std::vector<double>> rates(lines, std::vector<double>(n));
  double highest = 0;
  // The maximum is taken once all types of a bucket are added, because the line of the rest is a
  // sum and may be higher than any single type in it.
  for (size_t b = 0; b < n; ++b) {
    for (const auto& [type, count] : series.Buckets()[b])
      rates[lineOf[static_cast<size_t>(type)]][b] += static_cast<double>(count) / seconds;
    for (size_t l = 0; l < lines; ++l) highest = std::max(highest, rates[l][b]);
  }
  const double top = AxisTop(highest);
  constexpr double kW = 880, kH = 260, kLeft = 56, kRight = 110, kTop = 14, kBottom = 36;
  const double plotW = kW - kLeft - kRight, plotH = kH - kTop - kBottom;
  // The first bucket sits at the left edge and the last at the right: of three, the middle one
  // lands at 56 + 714 / 2 = 413. A single bucket goes in the middle, as n - 1 would then divide by
  // zero.
  const auto x = [&](size_t B) {
    return kLeft +
           (n == 1 ? plotW / 2 : plotW * static_cast<double>(B) / static_cast<double>(n - 1));
  };
  // SVG counts y downwards, so rate 0 is at 224, the bottom of the plot, and a rate of top at 14.
  const auto y = [&](double Rate) { return kTop + plotH * (1 - Rate / top); };

  std::string svg = "<svg width=\"" + Num(kW) + "\" height=\"" + Num(kH) +
                    "\" role=\"img\" aria-label=\"Messages per second by type\">";
  svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(plotW) +
         "\" height=\"" + Num(plotH) + "\" fill=\"#fafafa\" stroke=\"#ccc\"/>";
  for (int g = 1; g < 4; ++g) {
    const double gy = kTop + plotH * g / 4;
    svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(gy) + "\" x2=\"" + Num(kLeft + plotW) +
           "\" y2=\"" + Num(gy) + "\" stroke=\"#e4e4e4\"/>";
  }
  svg += SvgText(kLeft - 6, kTop + 4, Num(top), "end");
  svg += SvgText(kLeft - 6, kTop + plotH + 4, "0", "end");
  svg += SvgText(kLeft, kH - 18, StatsTime(series.Start()));
  // One past the last bucket: three buckets of 2000 ms end 6 seconds after the start.
  const TDateTime end{series.Start().Ms + series.Width() * static_cast<int64_t>(n)};
  svg += SvgText(kLeft + plotW, kH - 18, StatsTime(end), "end");
  svg += SvgText(kLeft + plotW / 2, kH - 4,
                 "messages per second, buckets of " + Num(seconds) + " s", "middle");
  for (size_t l = 0; l < lines; ++l) {
    const std::string_view colour = kPalette[l % kPalette.size()];
    std::string points;
    for (size_t b = 0; b < n; ++b) points += Num(x(b)) + "," + Num(y(rates[l][b])) + " ";
    // A polyline of one point draws nothing, so a single bucket is shown as a dot.
    if (n == 1)
      svg += "<circle cx=\"" + Num(x(0)) + "\" cy=\"" + Num(y(rates[l][0])) + "\" r=\"3\" fill=\"" +
             std::string(colour) + "\"/>";
    else
      svg += "<polyline fill=\"none\" stroke-width=\"1.5\" stroke=\"" + std::string(colour) +
             "\" points=\"" + points + "\"/>";
    // Legend entries go down the right margin 18 apart, from 22 to 130 for seven lines, which
    // stays inside the height of 260.
    const double ly = kTop + 8 + 18 * static_cast<double>(l);
    svg += "<rect x=\"" + Num(kW - kRight + 14) + "\" y=\"" + Num(ly - 8) +
           "\" width=\"12\" height=\"10\" fill=\"" + std::string(colour) + "\"/>";
    svg += SvgText(kW - kRight + 32, ly + 1, names[l]);
  }
  return svg + "</svg>";
}

// Times must hold at least one time: the scale comes from the largest bin, so there has to be one.
std::string Histogram(std::string_view Name, const TResponseTimes& Times) {
  // Bin 0 below 1 ms, bin k from 2^(k-1) to 2^k.
  std::vector<int64_t> bins;
  for (const TResponseTimes::TBucket& b : Times.Buckets()) {
    // The lowest time settles the bin, as a bucket of TResponseTimes never crosses a power of two.
    // One that starts at 5 passes 1, 2 and 4 and stops at 8, in bin 3; one that starts at 0 stays
    // in bin 0.
    size_t bin = 0;
    while (b.From >= (int64_t{1} << bin)) ++bin;
    // Bins passed over are filled with 0 and so keep their place on the axis.
    if (bin >= bins.size()) bins.resize(bin + 1);
    bins[bin] += b.Count;
  }
  constexpr double kW = 420, kH = 180, kLeft = 40, kTop = 22, kBottom = 34, kRight = 10;
  const double plotW = kW - kLeft - kRight, plotH = kH - kTop - kBottom;
  const double top = AxisTop(static_cast<double>(*std::ranges::max_element(bins)));
  const double barW = plotW / static_cast<double>(bins.size());
  std::string svg = "<svg width=\"" + Num(kW) + "\" height=\"" + Num(kH) +
                    "\" role=\"img\" aria-label=\"Response times of " + Html(Name) + "\">";
  svg += SvgText(kLeft, 14,
                 std::string(Name) + ": " + std::to_string(Times.Count()) + " responses, p50 " +
                     std::to_string(Times.Percentile(50)) + " ms, max " +
                     std::to_string(Times.Max()) + " ms");
  svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(kTop + plotH) + "\" x2=\"" +
         Num(kLeft + plotW) + "\" y2=\"" + Num(kTop + plotH) + "\" stroke=\"#999\"/>";
  svg += SvgText(kLeft - 4, kTop + 4, Num(top), "end");
  svg += SvgText(kLeft - 4, kTop + plotH + 4, "0", "end");
  // Up to 15 bins are all labelled, 16 to 23 every second one; the minimum of 1 keeps the modulo
  // below from dividing by zero.
  const size_t labelEvery = std::max<size_t>(1, bins.size() / 8);
  for (size_t k = 0; k < bins.size(); ++k) {
    // At most plotH, since top is at or above the largest bin. The bar's y is the axis less h,
    // because a rectangle is drawn downwards from its y.
    const double h = plotH * static_cast<double>(bins[k]) / top;
    const double bx = kLeft + barW * static_cast<double>(k);
    svg += "<rect x=\"" + Num(bx + 1) + "\" y=\"" + Num(kTop + plotH - h) + "\" width=\"" +
           Num(std::max(barW - 2, 1.0)) + "\" height=\"" + Num(h) + "\" fill=\"" +
           std::string(kPalette[0]) + "\"><title>" +
           (k == 0 ? std::string("below 1") : std::to_string(int64_t{1} << (k - 1))) +
           " ms and above: " + std::to_string(bins[k]) + "</title></rect>";
    if (k % labelEvery == 0)
      svg += SvgText(bx, kTop + plotH + 13,
                     k == 0 ? std::string("0") : std::to_string(int64_t{1} << (k - 1)));
  }
  svg += SvgText(kLeft + plotW / 2, kH - 4, "ms (bins double in width)", "middle");
  return svg + "</svg>";
}

std::string CodesChart(const TTraceStats& S) {
  if (S.ByResponseCode().empty()) return "<p>No response carried a response code.</p>";
  int64_t highest = 0;
  for (const auto& [code, count] : S.ByResponseCode()) highest = std::max(highest, count);
  constexpr double kW = 520, kRowH = 22, kLeft = 50, kBarW = 380;
  // One row for each code, with 4 above and 4 below: three codes make 74.
  const double h = kRowH * static_cast<double>(S.ByResponseCode().size()) + 8;
  std::string svg = "<svg width=\"" + Num(kW) + "\" height=\"" + Num(h) +
                    "\" role=\"img\" aria-label=\"Response codes\">";
  double row = 4;
  for (const auto& [code, count] : S.ByResponseCode()) {
    // Widths are relative to the commonest code, which fills 380. The minimum of 1 keeps a rare
    // code visible, where 1 against 10000 would be 0.04 wide.
    const double w =
        std::max(1.0, kBarW * static_cast<double>(count) / static_cast<double>(highest));
    svg += SvgText(kLeft - 8, row + 14, code, "end");
    svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(row + 3) + "\" width=\"" + Num(w) +
           "\" height=\"" + Num(kRowH - 6) + "\" fill=\"" +
           std::string(code == "00" ? kPalette[2] : kPalette[1]) + "\"/>";
    svg += SvgText(kLeft + w + 6, row + 14, std::to_string(count));
    row += kRowH;
  }
  return svg + "</svg>";
}

// Head is put in as markup, so the caller escapes it, as StatsPage does with the arrow between
// source and destination. The names in Rows are raw, and Cell escapes them.
std::string CountTable(std::string_view Head,
                       const std::vector<std::pair<std::string, int64_t>>& Rows) {
  std::string t = "<table><tr><th>" + std::string(Head) + "</th><th class=\"n\">messages</th></tr>";
  for (const auto& [name, count] : Rows) t += "<tr>" + Cell(name) + NumCell(count) + "</tr>";
  return t + "</table>";
}

// Cells match the heads by position only: count, one for each entry of kPercentiles, max. Rows
// come in the map's order, by name.
std::string TimesTable(std::string_view Head, const std::map<std::string, TResponseTimes>& Groups) {
  std::string t = "<table><tr><th>" + std::string(Head) +
                  "</th><th class=\"n\">count</th><th class=\"n\">p50</th><th class=\"n\">p90</th>"
                  "<th class=\"n\">p99</th><th class=\"n\">max</th></tr>";
  for (const auto& [name, times] : Groups) {
    t += "<tr>" + Cell(name) + NumCell(times.Count());
    for (int p : kPercentiles) t += NumCell(times.Percentile(p));
    t += NumCell(times.Max()) + "</tr>";
  }
  return t + "</table>";
}

std::string ListTable(const std::vector<TListedMessage>& List, int64_t Total) {
  if (List.empty()) return "<p>None.</p>";
  std::string t =
      "<table><tr><th>timestamp</th><th>type</th><th>source</th><th>destination</th><th>key</th>"
      "</tr>";
  for (const TListedMessage& m : List)
    t += "<tr>" + Cell(StatsTime(m.Timestamp) + (m.ClockTime ? " (clock)" : "")) + Cell(m.Type) +
         Cell(m.Source) + Cell(m.Destination) + Cell(m.Key) + "</tr>";
  t += "</table>";
  // Total may be more than List holds: with 120 in all and 100 listed, the line says that 20 more
  // exist.
  if (Total > static_cast<int64_t>(List.size()))
    t += "<p>... and " + std::to_string(Total - static_cast<int64_t>(List.size())) +
         " more (--list shows all).</p>";
  return t;
}

}  // namespace

// Builds the whole page in one string, from top to bottom. Raw names get in through Cell or the
// chart functions, which escape them; what is added directly is fixed markup, figures and
// formatted times, and new text from a trace must take the escaped way too.
std::string StatsPage(const TStatsInput& Input) {
  const TTraceStats& s = Input.Stats;
  std::string p =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Tarvex trace statistics</title><style>";
  p += kStyle;
  p += "</style></head><body>\n<h1>Trace statistics</h1>\n<p>";
  p += std::to_string(s.Messages()) + " messages";
  // Last is dereferenced on the strength of First alone, so the two must be set together.
  if (s.First()) p += " from " + StatsTime(*s.First()) + " to " + StatsTime(*s.Last());
  p += "; " + std::to_string(s.Rejected()) + " rejected, " + std::to_string(s.ClockTimes()) +
       " with a clock timestamp, " + std::to_string(Input.Losses.Duplicates.Count) +
       " dropped as duplicates.</p>\n";

  p += "<h2>Messages per second</h2>\n" + SeriesChart(s) + "\n";
  std::vector<std::pair<std::string, int64_t>> rows(s.ByType().begin(), s.ByType().end());
  p += CountTable("message type", rows) + "\n";
  rows.clear();
  for (const auto& [route, count] : s.ByRoute())
    rows.emplace_back(route.first + " -> " + route.second, count);
  p += CountTable("source -&gt; destination", rows) + "\n";

  p += "<h2>Response codes</h2>\n" + CodesChart(s) + "\n<p>Approval rate " +
       Percent(s.Approved(), s.WithResponseCode()) + " (" + std::to_string(s.Approved()) + " of " +
       std::to_string(s.WithResponseCode()) + " responses with bit 39 approved, code 00).</p>\n";

  p += "<h2>Requests and responses</h2>\n<table>";
  const std::pair<std::string_view, int64_t> pairs[] = {{"requests", s.Requests()},
                                                        {"answered", s.Answered()},
                                                        {"unanswered", s.Unanswered()},
                                                        {"repeats", s.Repeats()},
                                                        {"responses", s.Responses()},
                                                        {"without request", s.UnmatchedResponses()},
                                                        {"answered, not timed", s.UntimedPairs()}};
  for (const auto& [name, count] : pairs) p += "<tr>" + Cell(name) + NumCell(count) + "</tr>";
  p += "</table>\n";

  p += "<h2>Response times (ms)</h2>\n";
  p += TimesTable("destination", s.TimesByDestination());
  p += TimesTable("request type", s.TimesByType()) + "\n<div class=\"charts\">";
  // Pointers, so sorting moves no histograms; each must stay good until the loop below has drawn
  // it.
  std::vector<std::pair<std::string, const TResponseTimes*>> destinations;
  for (const auto& [name, times] : s.TimesByDestination()) destinations.emplace_back(name, &times);
  std::ranges::stable_sort(destinations, [](const auto& A, const auto& B) {
    return A.second->Count() > B.second->Count();
  });
  // Cut only after sorting, so the busiest stay; the table above still lists every destination.
  if (destinations.size() > kHistograms) destinations.resize(kHistograms);
  for (const auto& [name, times] : destinations) p += Histogram(name, *times);
  p += "</div>\n";

  p += "<h2>Unanswered requests (" + std::to_string(s.Unanswered()) + ")</h2>\n" +
       ListTable(s.UnansweredList(), s.Unanswered()) + "\n";
  p += "<h2>Responses without request (" + std::to_string(s.UnmatchedResponses()) + ")</h2>\n" +
       ListTable(s.UnmatchedResponseList(), s.UnmatchedResponses()) + "\n";

  p += "<h2>Reversals (" + std::to_string(s.Reversals()) + ", original found for " +
       std::to_string(s.ReversalsMatched()) + ")</h2>\n";
  if (s.ReversalList().empty()) {
    p += "<p>None.</p>\n";
  } else {
    p += "<table><tr><th>timestamp</th><th>type</th><th>source</th><th>destination</th>"
         "<th>bit 90 names</th><th>original</th></tr>";
    // The optional OriginalTime decides the last cell: when set, type and time of the original are
    // shown, otherwise "not found". An empty Names is replaced by a note, so the cell is never
    // blank.
    for (const TReversal& r : s.ReversalList())
      p += "<tr>" + Cell(StatsTime(r.Message.Timestamp)) + Cell(r.Message.Type) +
           Cell(r.Message.Source) + Cell(r.Message.Destination) +
           Cell(r.Names.empty() ? "(no bit 90)" : r.Names) +
           Cell(r.OriginalTime ? r.OriginalType + " at " + StatsTime(*r.OriginalTime)
                               : std::string("not found")) +
           "</tr>";
    p += "</table>\n";
    if (s.Reversals() > static_cast<int64_t>(s.ReversalList().size()))
      p += "<p>... and " +
           std::to_string(s.Reversals() - static_cast<int64_t>(s.ReversalList().size())) +
           " more (--list shows all).</p>\n";
  }
  return p + "</body></html>\n";
}

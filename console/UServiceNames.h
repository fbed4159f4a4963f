#pragma once
// The names a trace client knows the console by, and the texts the console and its clients
// exchange. The window, tarvexctl serve and the client commands all take them from here, so
// that no copy can drift. Plain bytes, for Qt and standard-library code alike.

namespace ServiceNames {

// The service name registered by the window and, unless told otherwise, by serve.
inline constexpr char kService[] = "Tarvex";
// The topic; service and topic are matched without regard to case.
inline constexpr char kTopic[] = "Data";
// The items, matched with exact case: the trace lines the client pokes, the requests for data
// to the client, the stop request to the client.
inline constexpr char kItemChannel[] = "isoChannel";
inline constexpr char kItemCommand[] = "txtCRTCmd";
inline constexpr char kItemExit[] = "GoExit";

// The value set on txtCRTCmd to ask the client for trace data.
inline constexpr char kFetchRequest[] = "Send";
// The value set on GoExit to ask the client to stop: one blank.
inline constexpr char kStopRequest[] = " ";

// Execute commands that the console without a window carries out (the window acknowledges
// them and does nothing): empty the history; empty the history and the log; the stop request.
inline constexpr char kExecuteClearHistory[] = "[ClearHistory]";
inline constexpr char kExecuteClearAll[] = "[ClearAll]";
inline constexpr char kExecuteStop[] = "[Stop]";

}  // namespace ServiceNames

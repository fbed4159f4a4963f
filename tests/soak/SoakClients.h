#pragma once
// The clients of the soak, each run as a process of its own (this program started again with
// the client's mode), so that the service meets real peers that can be killed. Each writes
// one line of figures to standard output and returns 0 when everything it checked held.

namespace Soak {

// Pokes lines 0 to Total - 1 of its trace (TraceLine) into isoChannel, paced at Rate a second
// and pipelined, at most a window of pokes unanswered. Prints "acked N" once all are
// acknowledged; fails on any other answer or a lost conversation.
int RunPokeClient(int Client, long Total, long Rate);

// Holds a hot link on txtCRTCmd, prints "ready", and expects Notification(1, Padding),
// Notification(2, Padding), ... in order until "Send end"; then prints "received N
// out-of-order M" and ends the conversation.
int RunWatchClient(int Padding);

// Holds a hot link on txtCRTCmd, prints "ready", and never reads again: it waits to be killed.
int RunStallClient();

// A 10 ms timer in a process that does nothing else, for Seconds: the lateness this machine
// gives any process meanwhile. Prints THeartbeat's report.
int RunIdleHeartbeat(double Seconds);

}  // namespace Soak

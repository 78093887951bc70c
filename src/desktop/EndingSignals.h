// EndingSignals: SIGTERM, SIGHUP and SIGINT kept until the UI thread takes them in.
#pragma once

namespace tovrelin {

// From this call on, SIGTERM, SIGHUP and SIGINT no longer end the process at once: each is kept
// until the UI thread takes it in (TakeInEndingSignal); a signal the process was started ignoring
// (nohup) stays ignored. Called first thing, so that a signal sent while the program starts is
// kept as well. SIGPIPE is ignored from then on: a write to a connection that broke, the X
// server's among them, fails instead of ending the process.
void CatchEndingSignals();

// The descriptor that becomes readable when an ending signal has been kept; -1 when the signals
// could not be caught (they keep their default action).
int EndingSignalDescriptor();

// Reads what the descriptor holds; true when a signal has been taken in, now or before.
bool TakeInEndingSignal();

// Gives the ending signals their default action back: a further one ends the process at once.
void RestoreEndingSignals();

// After the program has wound down: ends the process by the signal taken in, with the system's
// default action for it, so that whoever sent it sees the process end by that signal, as before
// it was caught. Returns at once when no signal was taken in.
void EndBySignalTakenIn();

} // namespace tovrelin

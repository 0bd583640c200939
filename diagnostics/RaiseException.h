// Host exceptions: the one way a failure inside the library reaches the host program as an
// exception.
#ifndef KVT_DIAGNOSTICS_RAISEEXCEPTION_H
#define KVT_DIAGNOSTICS_RAISEEXCEPTION_H

// Makes an exception of the named host class (a "RuntimeException" when the host knows no such
// class) with the UTF-8 message (null or empty: the host's empty text) and the error number 0,
// and hands it to the host to raise once the library returns. Raises nothing when the host can
// make no exception object. Nothing thrown while the report is made leaves it.
void RaiseException(const char* className, const char* message) noexcept;

// True while this thread is inside RaiseException. A failure then, such as the host failing to
// build the message, is not reported again: with a host that fails on every call, each report
// would start another one.
bool ReportInProgress() noexcept;

#endif

// The debug log: one printf-style line, at most 4095 bytes, to the system log.
#ifndef KVT_DIAGNOSTICS_LOGMESSAGEX_H
#define KVT_DIAGNOSTICS_LOGMESSAGEX_H

void LogMessageX(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif

// What the tool needs to know of the system and of the platform under the plug-in. Two halves,
// each defined once per system: the platform (the stand-in on Linux, StandInPlatform.cpp, and on
// Windows, windows/StandInPlatform.cpp; Apple's frameworks on a Mac, ApplePlatform.cpp), and the
// process's own dealings with the system (posix/System.cpp, windows/System.cpp).
#ifndef KVT_TOOLS_PLATFORM_H
#define KVT_TOOLS_PLATFORM_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvttool {

// ---- The platform under the plug-in ----

// Called before the plug-in file is loaded. On Linux and Windows the file may carry a platform of
// its own (the file an app loads) rather than use the tool's: its log lines are then read from the
// standard error they are written to, its icons are given back by itself (the host is given no
// IconKVT, as without the sibling part), and its observers are served by the system's own loop
// (GLib's main loop; the thread's message loop). False with the reason when the file cannot be
// opened.
bool PreparePlugin(const std::string& file, std::string* why);

// The lines written to the log so far in this process, where they can be read back: the
// stand-in keeps them; the system log of a Mac is not read here (none).
std::optional<std::vector<std::string>> LoggedLines();

// Serves the main loop the plug-in's observers are on until `done` answers true (true) or there
// is nothing left to serve (false); `done` is asked a few times a second.
bool RunMainLoop(const std::function<bool()>& done);

// ---- The process and the system ----

// The command line after the program's name, in UTF-8 (on Windows read from the UTF-16 command
// line, not from the ANSI code page's copy in argv).
std::vector<std::string> Arguments(int argc, char** argv);

// The file of the running program, when the system tells it.
std::optional<std::string> ProgramFile();

// Writes UTF-8 text to standard output or standard error as it stands, and flushes it. A
// Windows console is written its characters, which the bytes would show in the console's code
// page instead.
void Write(std::FILE* stream, const std::string& text);

// The same for the C runtime's descriptor of one of them (or a copy of one), whole lines at a
// time so that a console is never given half a character; safe in a signal handler on Linux.
void WriteBytes(int fd, const char* data, size_t size);

// From the call on, an interrupt (Ctrl-C; on Linux also SIGTERM, on Windows also Ctrl-Break) no
// longer ends the process: it is held, from any thread, until Interrupted() looks for it.
void HoldInterrupts();
bool Interrupted();

}  // namespace kvttool

#endif

// What the benchmarks share: the plug-in started once on the stand-in host, the host's entries as
// a program's compiled code reaches them (function pointers taken once), the lists and their
// entries, and a home of its own in a temporary folder.
#ifndef KVT_BENCH_FIXTURE_H
#define KVT_BENCH_FIXTURE_H

#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <string>

#include "bench/common/BenchCommon.h"

struct REALobjectStruct;
struct REALstringStruct;

namespace kvtbench {

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr const char* kItemClass = "LSSharedFileListItemKVT";
constexpr uint32_t kUTF8 = 0x08000100;
constexpr uint32_t kUTF16 = 0x0100;
constexpr uint32_t kUTF32 = 0x0C000100;
constexpr double kCurrentHost = 2020.02;

// Starts the plug-in once, on a current host: the plug-in linked into this program, or the
// plug-in file a Linux Xojo app loads, loaded by the host as a Xojo app loads it.
void StartPlugin();
void StartPluginFile(const std::string& file);
// Whether the plug-in is a file the host loaded, which carries its own platform.
bool PluginIsFile();

// The service's calls that the floors and what is done outside the timing make: those of the
// platform linked into this program, or, for a plug-in file, those inside the file (which it
// keeps to itself: found in its symbol table), so that they reach the lists it opened.
struct ServiceCalls {
  CFArrayRef (*copySnapshot)(LSSharedFileListRef list, UInt32* seed);
  UInt32 (*seed)(LSSharedFileListRef list);
  CFTypeRef (*retain)(CFTypeRef object);
  void (*release)(CFTypeRef object);
  CFIndex (*count)(CFArrayRef array);
  const void* (*valueAt)(CFArrayRef array, CFIndex index);
};
const ServiceCalls& Service();
// The least a snapshot can cost a program: a host array, the service's snapshot, and per entry
// one item object holding a reference to its entry, inserted with the insert procedure asked
// for once.
REALobjectStruct* ServiceSnapshot(LSSharedFileListRef list, UInt32* seed);

// The function a class record names for the method or property whose declaration starts with
// the text ("Snapshot(byref", "DisplayName as"), as the host calls it; stops the program when
// there is none. Getters are a record's function; the shared methods are looked for in the
// class's shared table.
void* Method(const char* className, const std::string& declarationStart);
void* SharedMethod(const char* className, const std::string& declarationStart);

// A host entry point as the resolver hands it to a plug-in.
void* HostEntry(const char* entryName);
template <typename Function>
Function Entry(const char* entryName) {
  return reinterpret_cast<Function>(HostEntry(entryName));
}

// The element type of an array of objects, and the upper bound of an empty array.
constexpr int32_t kObjectArray = 4;
constexpr int64_t kEmptyArray = -1;

// The host's entries that the floors call, taken once.
struct HostEntries {
  REALstringStruct* (*buildString)(const char* bytes, int64_t byteCount, uint32_t encoding);
  REALstringStruct* (*convertString)(REALstringStruct* string, uint32_t encoding);
  void (*unlockString)(REALstringStruct* string);
  CFStringRef (*getCFString)(REALstringStruct* string, int32_t flag);
  REALobjectStruct* (*newInstance)(const char* className);
  void (*unlockObject)(REALobjectStruct* object);
  REALobjectStruct* (*createArray)(int32_t elementType, int64_t upperBound);
  void (*(*insertProcOf)(REALobjectStruct* array))(REALobjectStruct*, int64_t, REALobjectStruct*);
};
const HostEntries& Host();

// New LSSharedFileListKVT(type), and the list it opened.
REALobjectStruct* OpenList(int64_t type);
LSSharedFileListRef ListOf(REALobjectStruct* listObject);

// A new LSSharedFileListItemKVT object holding one reference to the entry, as the list's
// operations make one; and where an item object keeps its entry.
REALobjectStruct* NewItemObject(LSSharedFileListItemRef entry);
LSSharedFileListItemRef* HandleField(REALobjectStruct* itemObject);
// What a program receives for n entries, made as a snapshot makes it: an array of one new
// LSSharedFileListItemKVT object per entry, inserted with the insert procedure asked for once.
// The items hold no entry.
REALobjectStruct* ArrayOfItems(int64_t n);

// A URL entry inserted at the end of the list, with one reference for the caller.
LSSharedFileListItemRef AddURL(LSSharedFileListRef list, const std::string& url,
                               const std::string& name);
// The desktop's list of recent documents, $XDG_DATA_HOME/recently-used.xbel, and a new file there
// of n entries, written by GLib as GTK writes it; the list reads it afresh at its next call.
std::string RecentDocumentsFile();
void WriteRecentDocuments(int64_t n);
// The list of recent documents, opened once.
struct OpenedList {
  REALobjectStruct* object;
  LSSharedFileListRef ref;
};
const OpenedList& RecentDocuments();
// Makes the recent documents n entries: their file is written anew unless the last one written
// had n.
void FillRecentDocuments(int64_t n);
// The URL of the entry at that position in such a file.
std::string RecentDocumentURL(int64_t position);

// A CFString and a UTF-8 host string of the text, owned by the caller.
CFStringRef CFText(const std::string& text);
REALstringStruct* HostText(const std::string& text);

// "https://example.com/" followed by letters, of exactly n characters (n of at least 20).
std::string URLOfLength(size_t n);
// A display name of exactly n characters.
std::string NameOfLength(size_t n);

}  // namespace kvtbench

#endif

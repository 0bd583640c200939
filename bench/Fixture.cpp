#include "bench/Fixture.h"

#include <ftw.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/common/Symbols.h"
#include "plugin/PluginMain.h"
#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"

namespace kvtbench {
namespace {

[[noreturn]] void Stop(const std::string& what) {
  kvtbench::StopRun("kvt_bench", what);
}

// The text has to match from the first character of a declaration, and the first match in the
// table's order wins. Overloads are told apart by giving more of the text: "Snapshot as" passes
// over a declaration that begins "Snapshot(byref".
void* Find(const std::vector<kvthost::MethodEntry>& methods, const char* className,
           const std::string& start) {
  for (const kvthost::MethodEntry& method : methods)
    if (method.declaration.rfind(start, 0) == 0) return method.function;
  Stop(std::string("the class ") + className + " declares nothing that starts with " + start);
}

const kvthost::RegisteredClass& ClassNamed(const char* className) {
  const kvthost::RegisteredClass* found = kvthost::FindRegisteredClass(className);
  if (found == nullptr) Stop(std::string("the plug-in registered no class ") + className);
  return *found;
}

// The initializers follow the field order of ServiceCalls, so a field added or moved there must be
// added or moved here too.
ServiceCalls gService = {&LSSharedFileListCopySnapshot,
                         &LSSharedFileListGetSeedValue,
                         &CFRetain,
                         &CFRelease,
                         &CFArrayGetCount,
                         &CFArrayGetValueAtIndex};
bool gPluginIsFile = false;

// Function is deduced from the field passed in, so the cast takes that field's own signature.
template <typename Function>
void FindInFile(const std::string& file, const char* name, Function* function) {
  void* found = FunctionInLibrary(file, name);
  if (found == nullptr) Stop(file + " holds no function " + name + " in its symbol table");
  *function = reinterpret_cast<Function>(found);
}

}  // namespace

void StartPlugin() {
  kvthost::SetVersion(kCurrentHost);
  kvthost::Start(&REALPluginMain);
  kvthost::ClearLog();
}

// All six calls are redirected together: a mix would hand one platform's objects to the other
// platform's functions.
void StartPluginFile(const std::string& file) {
  kvthost::SetVersion(kCurrentHost);
  std::string error;
  if (!kvthost::Load(file, &error)) Stop(error);
  kvthost::ClearLog();
  FindInFile(file, "LSSharedFileListCopySnapshot", &gService.copySnapshot);
  FindInFile(file, "LSSharedFileListGetSeedValue", &gService.seed);
  FindInFile(file, "CFRetain", &gService.retain);
  FindInFile(file, "CFRelease", &gService.release);
  FindInFile(file, "CFArrayGetCount", &gService.count);
  FindInFile(file, "CFArrayGetValueAtIndex", &gService.valueAt);
  gPluginIsFile = true;
}

bool PluginIsFile() {
  return gPluginIsFile;
}

const ServiceCalls& Service() {
  return gService;
}

REALobjectStruct* ServiceSnapshot(LSSharedFileListRef list, UInt32* seed) {
  const HostEntries& host = Host();
  const ServiceCalls& service = Service();
  REALobjectStruct* array = host.createArray(kObjectArray, kEmptyArray);
  CFArrayRef entries = service.copySnapshot(list, seed);
  const auto insert = host.insertProcOf(array);
  const CFIndex count = service.count(entries);
  for (CFIndex i = 0; i < count; ++i) {
    // Each entry needs a reference of its own, since releasing the snapshot array below gives up
    // the array's references.
    auto entry = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(service.retain(service.valueAt(entries, i))));
    REALobjectStruct* item = host.newInstance(kItemClass);
    *HandleField(item) = entry;
    insert(array, i, item);
    host.unlockObject(item);
  }
  service.release(entries);
  return array;
}

void* Method(const char* className, const std::string& declarationStart) {
  return Find(ClassNamed(className).methods, className, declarationStart);
}

void* SharedMethod(const char* className, const std::string& declarationStart) {
  return Find(ClassNamed(className).sharedMethods, className, declarationStart);
}

void* HostEntry(const char* entryName) {
  void* entry = kvthost::Resolve(entryName);
  if (entry == nullptr) Stop(std::string("the host offers no ") + entryName);
  return entry;
}

// Resolved at the first call and kept. The entries are positional: each must stand at the place of
// the field whose type it names.
const HostEntries& Host() {
  static const HostEntries entries = {
      Entry<decltype(HostEntries::buildString)>("REALBuildStringWithEncoding"),
      Entry<decltype(HostEntries::convertString)>("REALConvertString"),
      Entry<decltype(HostEntries::unlockString)>("REALUnlockString"),
      Entry<decltype(HostEntries::getCFString)>("REALGetStringCFString"),
      Entry<decltype(HostEntries::newInstance)>("PluginNewInstance"),
      Entry<decltype(HostEntries::unlockObject)>("REALUnlockObject"),
      Entry<decltype(HostEntries::createArray)>("RuntimeArrayCreateSingleDimBoundedArray"),
      Entry<decltype(HostEntries::insertProcOf)>("PluginObjectArrayInsertProc"),
  };
  return entries;
}

REALobjectStruct* OpenList(int64_t type) {
  using Constructor = void (*)(REALobjectStruct*, int64_t);
  // Looked up once, at the first list opened, so the plug-in must have registered its classes by
  // then.
  static const auto construct = reinterpret_cast<Constructor>(Method(kListClass, "Constructor("));
  REALobjectStruct* list = kvthost::NewObject(kListClass);
  construct(list, type);
  if (ListOf(list) == nullptr) Stop("the list of type " + std::to_string(type) + " did not open");
  return list;
}

// Takes no reference: the result is the list object's own handle, to be used while that object
// lives.
LSSharedFileListRef ListOf(REALobjectStruct* listObject) {
  return reinterpret_cast<LSSharedFileListRef>(kvthost::Get<int64_t>(listObject, "Handle"));
}

// Points into the object itself: with a data offset of 16, the handle lies 24 bytes from its
// start. Writing through the pointer neither retains the new entry nor releases an old one, so the
// writer must hand over a reference.
LSSharedFileListItemRef* HandleField(REALobjectStruct* itemObject) {
  static const int64_t offset = kvthost::FindClass(kItemClass)->dataOffset;
  // Lasterror, then Handle.
  return reinterpret_cast<LSSharedFileListItemRef*>(reinterpret_cast<unsigned char*>(itemObject) +
                                                    offset + sizeof(int64_t));
}

REALobjectStruct* ArrayOfItems(int64_t n) {
  const HostEntries& host = Host();
  REALobjectStruct* array = host.createArray(kObjectArray, kEmptyArray);
  const auto insert = host.insertProcOf(array);
  for (int64_t i = 0; i < n; ++i) {
    REALobjectStruct* item = host.newInstance(kItemClass);
    // The array starts empty, so index i equals its current size and each insertion appends; n of
    // 0 gives an empty array.
    insert(array, i, item);
    host.unlockObject(item);
  }
  return array;
}

// The object gets a reference besides the caller's, who still has to release the one it holds.
REALobjectStruct* NewItemObject(LSSharedFileListItemRef entry) {
  REALobjectStruct* object = kvthost::NewObject(kItemClass);
  *HandleField(object) =
      static_cast<LSSharedFileListItemRef>(const_cast<void*>(Service().retain(entry)));
  return object;
}

CFStringRef CFText(const std::string& text) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

REALstringStruct* HostText(const std::string& text) {
  return kvthost::NewString(text, kUTF8);
}

// Calls the linked platform directly and not through Service(), so the list must be one that
// platform opened.
LSSharedFileListItemRef AddURL(LSSharedFileListRef list, const std::string& url,
                               const std::string& name) {
  CFStringRef urlText = CFText(url);
  CFURLRef location = CFURLCreateWithString(nullptr, urlText, nullptr);
  CFStringRef displayName = CFText(name);
  LSSharedFileListItemRef entry = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, displayName, nullptr, location, nullptr, nullptr);
  CFRelease(displayName);
  CFRelease(location);
  CFRelease(urlText);
  if (entry == nullptr) Stop("the service did not take " + url);
  return entry;
}

std::string RecentDocumentsFile() {
  return TemporaryHome() + "/.local/share/recently-used.xbel";
}

std::string RecentDocumentURL(int64_t position) {
  return "https://example.com/documents/report-" + std::to_string(position) + ".pdf";
}

void WriteRecentDocuments(int64_t n) {
  g_mkdir_with_parents((TemporaryHome() + "/.local/share").c_str(), 0700);
  GBookmarkFile* file = g_bookmark_file_new();
  for (int64_t i = 0; i < n; ++i) {
    // GLib keys bookmarks by URL, so the position in each URL is what keeps the n entries apart.
    const std::string url = RecentDocumentURL(i);
    g_bookmark_file_set_title(file, url.c_str(), ("Report " + std::to_string(i)).c_str());
    g_bookmark_file_set_mime_type(file, url.c_str(), "application/pdf");
    g_bookmark_file_add_application(file, url.c_str(), "kvt_bench", "kvt_bench %u");
  }
  GError* error = nullptr;
  // On failure GLib fills in the error, whose message goes into the text that ends the run.
  const bool written = g_bookmark_file_to_file(file, RecentDocumentsFile().c_str(), &error);
  g_bookmark_file_free(file);
  if (!written) Stop("cannot write " + RecentDocumentsFile() + ": " + error->message);
}

// The pairs on recent documents share this one list, opened at the first call; callers must not
// release its object.
const OpenedList& RecentDocuments() {
  static const OpenedList list = [] {
    REALobjectStruct* object = OpenList(4);
    return OpenedList{object, ListOf(object)};
  }();
  return list;
}

// Only the size last written here is remembered: calls with 10, 10 and 1,000 write the file twice.
// A pair that changes the list must therefore put it back to n entries, as an insertion followed
// by its removal does. Starting from -1 makes even a first call with 0 write a file.
void FillRecentDocuments(int64_t n) {
  static int64_t written = -1;
  if (written == n) return;
  WriteRecentDocuments(n);
  written = n;
  // A store file is trusted as unchanged once its times are some 100 ms old: every pair meets the
  // list as a program does that opened it a while ago.
  g_usleep(G_USEC_PER_SEC / 4);
}

// The prefix is 20 characters long, so a smaller n still gives 20. Each letter follows from the
// length so far: n of 22 adds "u" (20 % 26) and "v".
std::string URLOfLength(size_t n) {
  std::string url = "https://example.com/";
  while (url.size() < n) url += static_cast<char>('a' + url.size() % 26);
  return url;
}

// The base has 16 characters, and digits follow from the length so far: n of 20 gives "Quarterly
// report6789". A smaller n is met by the final resize, which cuts the base: 9 gives "Quarterly".
std::string NameOfLength(size_t n) {
  std::string name = "Quarterly report";
  while (name.size() < n) name += static_cast<char>('0' + name.size() % 10);
  name.resize(n);
  return name;
}

}  // namespace kvtbench

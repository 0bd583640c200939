// kvt_filebench: what the test build's hooks cost. The same paths of the plug-in are timed on the
// two plug-in files the Linux build makes: KVTLSSharedFileList-standin.so, linked to the stand-in
// platform with its live-object registry, call log and fault injection, and the self-contained
// KVTLSSharedFileList.so a Linux Xojo app loads, which leaves them out. Each file carries or finds
// its own platform, so each is loaded in a process of its own: this program runs itself once per
// file (three times each, alternating, so both meet the machine alike), and prints one table row
// per path, the median time per call on each file and their ratio.
//
//   kvt_filebench                       # the table, both files
//   kvt_filebench --kvt_plugin=FILE     # one file: a line per repetition, "path<TAB>ns per call"
//
// As a Linux host does, the host offers no CFString entry and no FSRef entries, and the methods
// are called through the function pointers of the class records the plug-in handed the host.
#include <CoreFoundation/CoreFoundation.h>
#include <KVTPlatformTesting.h>
#include <ftw.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchCommon.h"
#include "standin-host/Arrays.h"
#include "standin-host/Classes.h"
#include "standin-host/Host.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"

namespace {

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr const char* kItemClass = "LSSharedFileListItemKVT";
constexpr uint32_t kUTF8 = 0x08000100;
constexpr int64_t kRecentDocuments = 4;

[[noreturn]] void Stop(const std::string& what) {
  kvtbench::StopRun("kvt_filebench", what);
}

// HOME and the XDG folders in a new temporary folder, removed when the program ends; the data
// folders too, so that nothing of the machine's own is read.
void UseTemporaryHome() {
  kvtbench::UseTemporaryHome("kvtfilebench", /*dataDirs=*/true);
}

// GTK's recent documents of n entries, written by GLib.
void WriteRecentDocuments(int64_t n) {
  g_mkdir_with_parents((kvtbench::TemporaryHome() + "/.local/share").c_str(), 0700);
  GBookmarkFile* file = g_bookmark_file_new();
  for (int64_t i = 0; i < n; ++i) {
    const std::string url = "https://example.com/documents/report-" + std::to_string(i) + ".pdf";
    g_bookmark_file_set_title(file, url.c_str(), ("Report " + std::to_string(i)).c_str());
    g_bookmark_file_set_mime_type(file, url.c_str(), "application/pdf");
    g_bookmark_file_add_application(file, url.c_str(), "kvt_filebench", "kvt_filebench %u");
  }
  GError* error = nullptr;
  const std::string path = kvtbench::TemporaryHome() + "/.local/share/recently-used.xbel";
  const bool written = g_bookmark_file_to_file(file, path.c_str(), &error);
  g_bookmark_file_free(file);
  if (!written) Stop("cannot write " + path + ": " + error->message);
}

void* Method(const char* className, const std::string& start, bool shared = false) {
  const kvthost::RegisteredClass* found = kvthost::FindRegisteredClass(className);
  if (found == nullptr) Stop(std::string("the plug-in registered no class ") + className);
  for (const kvthost::MethodEntry& method : shared ? found->sharedMethods : found->methods)
    if (method.declaration.rfind(start, 0) == 0) return method.function;
  Stop(std::string("the class ") + className + " declares nothing that starts with " + start);
}

// Serves what is due on the main loops, gives back what the calls handed the program and empties
// the host's and the platform's call logs: between batches, outside the timing.
struct Received {
  std::vector<REALobjectStruct*> objects;
  std::vector<REALstringStruct*> strings;
  void GiveBack() {
    for (REALobjectStruct* object : objects) kvthost::ReleaseObject(object);
    for (REALstringStruct* string : strings) kvthost::ReleaseString(string, "REALUnlockString");
    objects.clear();
    strings.clear();
    kvthost::ClearLog();
    kvtplatform::ClearServiceCalls();
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

// Times `repetitions` batches of `calls` calls and prints the time per call of each batch.
template <typename Call>
void Measure(const std::string& path, int repetitions, int calls, Call call) {
  Received received;
  call(received);  // once before the timing
  received.GiveBack();
  for (int r = 0; r < repetitions; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call(received);
    const auto end = std::chrono::steady_clock::now();
    received.GiveBack();
    std::printf("%s\t%.1f\n", path.c_str(),
                std::chrono::duration<double, std::nano>(end - start).count() / calls);
    std::fflush(stdout);
  }
}

int MeasureFile(const std::string& file) {
  UseTemporaryHome();
  WriteRecentDocuments(1000);
  kvthost::SetVersion(2021.03);
  for (const char* entry :
       {"REALGetStringCFString", "REALFSRefFromFolderItem", "REALFolderItemFromParentFSRef"})
    kvthost::Omit(entry);
  std::string error;
  if (!kvthost::Load(file, &error)) Stop(error);

  using Constructor = void (*)(REALobjectStruct*, int64_t);
  using Snapshot = REALobjectStruct* (*)(REALobjectStruct*);
  using Text = REALstringStruct* (*)(REALobjectStruct*);
  using InsertURL = REALobjectStruct* (*)(REALobjectStruct*, REALobjectStruct*, REALstringStruct*,
                                          REALobjectStruct*, REALstringStruct*);
  using Remove = void (*)(REALobjectStruct*, REALobjectStruct*);
  using Last = REALobjectStruct* (*)();
  const auto construct = reinterpret_cast<Constructor>(Method(kListClass, "Constructor("));
  const auto snapshot = reinterpret_cast<Snapshot>(Method(kListClass, "Snapshot as"));
  const auto nameOf = reinterpret_cast<Text>(Method(kItemClass, "DisplayName as"));
  const auto insertURL = reinterpret_cast<InsertURL>(Method(kListClass, "InsertURL("));
  const auto remove = reinterpret_cast<Remove>(Method(kListClass, "Remove("));
  REALobjectStruct* last =
      reinterpret_cast<Last>(Method(kListClass, "kLSSharedFileListItemLast", true))();

  REALobjectStruct* list = kvthost::NewObject(kListClass);
  construct(list, kRecentDocuments);
  // A store file is trusted as unchanged once its times are some 100 ms old: the list is timed
  // as a program meets it, read once.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  const auto takeSnapshot = [&](size_t expected) {
    REALobjectStruct* array = snapshot(list);
    if (array == nullptr || kvthost::ArrayElements(array).size() != expected)
      Stop("the snapshot does not hold " + std::to_string(expected) + " entries");
    return array;
  };

  REALobjectStruct* first = takeSnapshot(1000);
  REALobjectStruct* item = kvthost::ArrayElements(first)[0];
  kvthost::RetainObject(item);
  kvthost::ReleaseObject(first);

  Measure("Snapshot, 1000 entries", 7, 20,
          [&](Received& received) { received.objects.push_back(takeSnapshot(1000)); });
  Measure("DisplayName", 7, 50000,
          [&](Received& received) { received.strings.push_back(nameOf(item)); });
  REALstringStruct* url =
      kvthost::NewString("https://example.com/reports/2026/quarterly.pdf", kUTF8);
  REALstringStruct* name = kvthost::NewString("Quarterly report", kUTF8);
  Measure("InsertURL + Remove, 1000 entries", 5, 2, [&](Received& received) {
    REALobjectStruct* inserted = insertURL(list, last, name, nullptr, url);
    if (inserted == nullptr) Stop("InsertURL gave no item");
    remove(list, inserted);
    received.objects.push_back(inserted);
  });

  kvthost::ReleaseObject(item);
  WriteRecentDocuments(10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  kvthost::ReleaseObject(takeSnapshot(10000));  // reads the new file
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  Measure("Snapshot, 10000 entries", 7, 3,
          [&](Received& received) { received.objects.push_back(takeSnapshot(10000)); });

  kvthost::ReleaseString(url, "REALUnlockString");
  kvthost::ReleaseString(name, "REALUnlockString");
  kvthost::ReleaseObject(list);
  return 0;
}

// Runs this program on one file and adds its lines to the times of each path.
void RunOn(const std::string& file, std::map<std::string, std::vector<double>>* times,
           std::vector<std::string>* order) {
  std::string text;
  if (kvtbench::RunProgram({kvtbench::ThisProgram(), "--kvt_plugin=" + file}, &text) != 0)
    Stop("the run on " + file + " failed");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab);
    if (std::find(order->begin(), order->end(), path) == order->end()) order->push_back(path);
    (*times)[path].push_back(std::strtod(line.c_str() + tab + 1, nullptr));
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs on each file, alternating; every repetition of every run counts towards the median.
constexpr int kRounds = 3;

int Table() {
  std::map<std::string, std::vector<double>> testBuild;
  std::map<std::string, std::vector<double>> shipped;
  std::vector<std::string> order;
  for (int round = 0; round < kRounds; ++round) {
    std::fprintf(stderr, "kvt_filebench: round %d, the test build\n", round + 1);
    RunOn(KVT_TEST_BUILD_FILE, &testBuild, &order);
    std::fprintf(stderr, "kvt_filebench: round %d, the shipped file\n", round + 1);
    RunOn(KVT_SHIPPED_FILE, &shipped, &order);
  }
  std::printf("| path, recent documents | test build (-standin.so) | shipped (.so) | ratio |\n");
  std::printf("|---|---:|---:|---:|\n");
  for (const std::string& path : order) {
    const double t = Median(testBuild[path]);
    const double s = Median(shipped[path]);
    std::printf("| %s | %s | %s | %.3f |\n", path.c_str(), kvtbench::Duration(t).c_str(),
                kvtbench::Duration(s).c_str(), s > 0 ? t / s : 0.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--kvt_plugin=", 0) == 0) return MeasureFile(option.substr(13));
    Stop("unknown option " + option);
  }
  return Table();
}

// InsertURL of a new entry at the end, then Remove of it, on lists of 10 and 10,000 entries;
// against the service's two calls plus the host's conversions of the two texts and the item object
// the program receives.
#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <string>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"

namespace kvtbench {
namespace {

// The texts an insertion passes, as host strings the program holds.
struct Texts {
  REALstringStruct* url = HostText("https://example.com/reports/2026/quarterly.pdf");
  REALstringStruct* name = HostText("Quarterly report");
};

const Texts& TheTexts() {
  static const Texts texts;
  return texts;
}

REALobjectStruct* FloorInsertRemove(LSSharedFileListRef list, const Texts& texts) {
  const HostEntries& host = Host();
  CFStringRef urlText = host.getCFString(texts.url, 0);
  CFURLRef url = CFURLCreateWithString(nullptr, urlText, nullptr);
  CFRelease(urlText);
  CFStringRef name = host.getCFString(texts.name, 0);
  LSSharedFileListItemRef entry = LSSharedFileListInsertItemURL(
      list, kLSSharedFileListItemLast, name, nullptr, url, nullptr, nullptr);
  CFRelease(name);
  REALobjectStruct* item = host.newInstance(kItemClass);
  *HandleField(item) = entry;  // the service's reference passes to the object
  LSSharedFileListItemRemove(list, entry);
  CFRelease(url);
  return item;
}

}  // namespace

void AddInsertPairs(int64_t entries) {
  using InsertURL = REALobjectStruct* (*)(REALobjectStruct*, REALobjectStruct*, REALstringStruct*,
                                          REALobjectStruct*, REALstringStruct*);
  using Remove = void (*)(REALobjectStruct*, REALobjectStruct*);
  using Last = REALobjectStruct* (*)();
  const auto insertURL = reinterpret_cast<InsertURL>(Method(kListClass, "InsertURL("));
  const auto remove = reinterpret_cast<Remove>(Method(kListClass, "Remove("));
  REALobjectStruct* last =
      reinterpret_cast<Last>(SharedMethod(kListClass, "kLSSharedFileListItemLast"))();

  // The recent documents, as GTK keeps them.
  {
    PairOptions options;
    options.section = kInsertions;
    options.before = [entries] { FillRecentDocuments(entries); };
    // Every change is written to disk and flushed, by the platform as by GLib: a few rounds.
    options.batch = entries > 1000 ? 1 : 2;
    options.rounds = entries > 1000 ? 2 : 3;
    if (entries > 1000) options.repetitions = 3;
    options.countedCalls = entries > 1000 ? 1 : 3;
    AddPair(
        "InsertURL + Remove, " + std::to_string(entries) + " entries",
        [insertURL, remove, last] {
          const OpenedList& list = RecentDocuments();
          const Texts& texts = TheTexts();
          REALobjectStruct* item = insertURL(list.object, last, texts.name, nullptr, texts.url);
          remove(list.object, item);
          return item;
        },
        [] { return FloorInsertRemove(RecentDocuments().ref, TheTexts()); }, options);
  }
}

}  // namespace kvtbench

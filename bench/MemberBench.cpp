// The members a program calls on a list and on its entries, each against the service's own call,
// plus the host string the program receives where it receives one; and a call through the host
// function table against the host's entry called directly.
#include <CoreServices/CoreServices.h>

#include <cstdint>
#include <cstring>

#include "bench/Benches.h"
#include "bench/Fixture.h"
#include "bench/Pairs.h"
#include "plugin/HostFunctions.h"
#include "standin-host/Strings.h"

namespace kvtbench {
namespace {

// ResolveURL's flags: kNoUserInteraction and kDoNotMountVolumes.
constexpr uint32_t kResolveFlags = 3;

// The host string a program receives for a CFString: its UTF-8 text, built by the host. Any text
// needs its length first, to know where its UTF-8 fits; the ones measured here fit on the stack.
REALstringStruct* HostStringOf(CFStringRef text) {
  char buffer[4 * 256 + 1];
  if (CFStringGetLength(text) > 256) return nullptr;
  CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return Host().buildString(buffer, static_cast<int64_t>(std::strlen(buffer)), kUTF8);
}

REALstringStruct* FloorDisplayName(LSSharedFileListItemRef entry) {
  CFStringRef name = LSSharedFileListItemCopyDisplayName(entry);
  REALstringStruct* text = HostStringOf(name);
  CFRelease(name);
  return text;
}

REALstringStruct* FloorResolveURL(LSSharedFileListItemRef entry) {
  CFURLRef url = nullptr;
  LSSharedFileListItemResolve(entry, kResolveFlags, &url, nullptr);
  CFURLRef absolute = CFURLCopyAbsoluteURL(url);
  REALstringStruct* text = HostStringOf(CFURLGetString(absolute));
  CFRelease(absolute);
  CFRelease(url);
  return text;
}

}  // namespace

void AddMemberPairs() {
  using Seed = uint32_t (*)(REALobjectStruct*);
  using ID = uint32_t (*)(REALobjectStruct*);
  using Text = REALstringStruct* (*)(REALobjectStruct*);
  using ResolveURL = REALstringStruct* (*)(REALobjectStruct*, uint32_t);
  const auto seedOf = reinterpret_cast<Seed>(Method(kListClass, "GetSeedValue as"));
  const auto idOf = reinterpret_cast<ID>(Method(kItemClass, "ID as"));
  const auto nameOf = reinterpret_cast<Text>(Method(kItemClass, "DisplayName as"));
  const auto urlOf = reinterpret_cast<ResolveURL>(Method(kItemClass, "ResolveURL("));

  REALobjectStruct* list = OpenList(3);  // the recent applications, a file of the library's own
  const LSSharedFileListRef ref = ListOf(list);
  PairOptions cheap;
  cheap.goal = Goal::Cheap();
  cheap.results = 0;
  cheap.section = kMembers;
  AddPair(
      "GetSeedValue", [=] { return seedOf(list); },
      [=] { return LSSharedFileListGetSeedValue(ref); }, cheap);

  // 99 and 100 characters: the longest text converted without the heap, and the shortest with it.
  for (size_t length : {20, 99, 100, 200}) {
    const std::string chars = std::to_string(length) + " characters";
    LSSharedFileListItemRef entry = AddURL(ref, URLOfLength(length), NameOfLength(length));
    REALobjectStruct* item = NewItemObject(entry);
    CFRelease(entry);
    if (length == 20) {
      AddPair(
          "ID", [=] { return idOf(item); }, [=] { return LSSharedFileListItemGetID(entry); },
          cheap);
    }
    PairOptions heavy;
    heavy.section = kMembers;
    AddPair(
        "DisplayName, " + chars, [=] { return nameOf(item); },
        [=] { return FloorDisplayName(entry); }, heavy);
    if (length == 99 || length == 100) continue;
    AddPair(
        "ResolveURL, " + chars, [=] { return urlOf(item, kResolveFlags); },
        [=] { return FloorResolveURL(entry); }, heavy);
  }

  // The wrapper's cache is filled on its first call, before the pair is timed.
  REALstringStruct* text = HostText("Report");
  const auto encodingOf = Entry<uint32_t (*)(REALstringStruct*)>("REALGetStringEncoding");
  AddPair(
      "Host function through its wrapper", [=] { return REALGetStringEncoding(text); },
      [=] { return encodingOf(text); }, cheap);
}

}  // namespace kvtbench

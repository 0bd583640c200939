// Another process of this library, for the peer tests: prints the identifier and URL of each entry
// of a list, one line each, as a second program sees them.
//   list-peer TYPE    (0 to 6, in the order of the service's list types)
#include <CoreServices/CoreServices.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  CFStringRef types[] = {
      kLSSharedFileListFavoriteVolumes,        kLSSharedFileListFavoriteItems,
      kLSSharedFileListRecentApplicationItems, kLSSharedFileListRecentDocumentItems,
      kLSSharedFileListRecentServerItems,      kLSSharedFileListSessionLoginItems,
      kLSSharedFileListGlobalLoginItems};
  int type = std::atoi(argv[1]);
  if (type < 0 || type > 6) return 2;
  LSSharedFileListRef list = LSSharedFileListCreate(nullptr, types[type], nullptr);
  CFArrayRef snapshot = LSSharedFileListCopySnapshot(list, nullptr);
  for (CFIndex i = 0; i < CFArrayGetCount(snapshot); ++i) {
    auto item = static_cast<LSSharedFileListItemRef>(
        const_cast<void*>(CFArrayGetValueAtIndex(snapshot, i)));
    CFURLRef url = nullptr;
    LSSharedFileListItemResolve(item, 0, &url, nullptr);
    CFStringRef text = CFURLGetString(url);
    std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(text)));
    CFStringGetCharacters(text, CFRange{0, static_cast<CFIndex>(units.size())}, units.data());
    std::string ascii(units.begin(), units.end());
    std::printf("%u %s\n", static_cast<unsigned>(LSSharedFileListItemGetID(item)), ascii.c_str());
    CFRelease(url);
  }
  CFRelease(snapshot);
  CFRelease(list);
  return 0;
}

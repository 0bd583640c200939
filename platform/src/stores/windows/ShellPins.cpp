// The shell's own pins (ShellPins in WinStores.h): the Quick Access folder of the shell's
// namespace (shell:::{679f85cb-0220-4080-b29b-5540cc05aab6}; Windows 11 shows its pinned items
// under Home), whose pinned items are those the shell offers the unpinfromhome verb, and the
// pintohome verb of a file or folder. Changes are heard through the folder the shell keeps them
// in (the Recent folder's AutomaticDestinations).
#include <windows.h>
// After windows.h, which they need.
#include <initguid.h>
#include <objbase.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <memory>
#include <string>
#include <vector>

#include "WinStores.h"
#include "WinText.h"

namespace kvtplatform {
namespace {

using win::ComPtr;

const wchar_t kQuickAccess[] = L"shell:::{679f85cb-0220-4080-b29b-5540cc05aab6}";

std::string HResultText(const char* what, HRESULT result) {
  return std::string(what) + ": " + win::ErrorText(static_cast<DWORD>(result));
}

// Whether the shell offers the item a verb of its context menu; with `invoke`, the verb carried
// out, without any window of its own.
bool Verb(IShellItem* item, const wchar_t* verb, bool invoke, std::string* why) {
  // Every refusal leaves its reason in `why`, so a caller that only wants a yes or no, as List
  // does, passes a string it then drops.
  ComPtr<IContextMenu> menu;
  HRESULT result = item->BindToHandler(nullptr, BHID_SFUIObject, IID_IContextMenu, menu.OutVoid());
  if (FAILED(result)) {
    *why = HResultText("the shell gives no context menu", result);
    return false;
  }
  HMENU popup = CreatePopupMenu();
  if (popup == nullptr) {
    *why = "no menu can be made";
    return false;
  }
  bool offered = false;
  // Command ids start at 1, so an id of 0 can stand for an item that is no command. If the query
  // fails, nothing counts as offered and the caller hears that the verb is missing.
  if (SUCCEEDED(menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL))) {
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count && !offered; ++i) {
      const UINT id = GetMenuItemID(popup, i);
      // GetMenuItemID gives -1 for an item that opens a submenu and 0 for a separator; neither has
      // a verb to ask for, and submenus are not searched.
      if (id == static_cast<UINT>(-1) || id < 1) continue;
      wchar_t name[256] = {};
      // The menu handler counts its commands from 0, from the first id it was given: menu id 5 is
      // its command 4. GCS_VERBW writes wide characters through the char pointer, and 256 is the
      // buffer's length in characters, not bytes.
      if (SUCCEEDED(menu->GetCommandString(id - 1, GCS_VERBW, nullptr,
                                           reinterpret_cast<char*>(name), 256)))
        offered = _wcsicmp(name, verb) == 0;
    }
  }
  // The popup served only to find the verb. The call below goes by the verb's name and not its
  // menu id, so the popup can go first, on every path.
  DestroyMenu(popup);
  if (!offered) {
    *why = "the shell does not offer it the " + win::Utf8(verb) + " verb";
    return false;
  }
  if (!invoke) return true;
  const std::string narrow = win::Utf8(verb);
  // `info` borrows both spellings of the verb, so `narrow` must live until InvokeCommand returns.
  // CMIC_MASK_UNICODE makes the wide one count.
  CMINVOKECOMMANDINFOEX info{};
  info.cbSize = sizeof info;
  info.fMask = CMIC_MASK_UNICODE | CMIC_MASK_FLAG_NO_UI;
  info.lpVerb = narrow.c_str();
  info.lpVerbW = verb;
  info.nShow = SW_SHOWNORMAL;
  result = menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
  if (FAILED(result)) {
    *why = HResultText(("the shell's " + narrow + " failed").c_str(), result);
    return false;
  }
  return true;
}

// Empty when the item has no name of that form, as a virtual folder has no SIGDN_FILESYSPATH. The
// shell allocates the text, so it is copied and then freed with CoTaskMemFree.
std::wstring NameOf(IShellItem* item, SIGDN form) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(form, &name)) || name == nullptr) return L"";
  std::wstring text = name;
  CoTaskMemFree(name);
  return text;
}

// Holds no state: each call opens Quick Access or the item anew, so it sees the pins as they are
// at that moment.
class QuickAccessPins : public ShellPins {
 public:
  bool List(std::vector<Pinned>* pins, std::string* why) const override {
    pins->clear();
    // Declared before the interface pointers because locals are destroyed in reverse order: the
    // pointers let go of their objects while this scope still stands.
    win::ComScope com;
    ComPtr<IShellItem> folder;
    HRESULT result =
        SHCreateItemFromParsingName(kQuickAccess, nullptr, IID_IShellItem, folder.OutVoid());
    if (FAILED(result)) {
      *why = HResultText("the shell has no Quick Access", result);
      return false;
    }
    ComPtr<IEnumShellItems> items;
    result = folder->BindToHandler(nullptr, BHID_EnumItems, IID_IEnumShellItems, items.OutVoid());
    if (FAILED(result)) {
      *why = HResultText("the shell does not list Quick Access", result);
      return false;
    }
    for (;;) {
      ComPtr<IShellItem> item;
      if (items->Next(1, item.Out(), nullptr) != S_OK) break;
      std::string ignored;
      // Quick Access also shows frequent folders and recent files: pinned is what can be unpinned.
      if (!Verb(item.Get(), L"unpinfromhome", false, &ignored)) continue;
      Pinned pin;
      pin.path = NameOf(item.Get(), SIGDN_FILESYSPATH);
      if (pin.path.empty()) continue;  // a pinned place that is no file or folder
      pin.name = NameOf(item.Get(), SIGDN_NORMALDISPLAY);
      SFGAOF attributes = 0;
      // The shell reports a zip archive as both folder and stream. Asking for both bits keeps it a
      // file, so EntryOf in PinsStore.cpp adds a trailing backslash only for real folders.
      pin.folder = SUCCEEDED(item->GetAttributes(SFGAO_FOLDER | SFGAO_STREAM, &attributes)) &&
                   (attributes & SFGAO_FOLDER) != 0 && (attributes & SFGAO_STREAM) == 0;
      pins->push_back(pin);
    }
    return true;
  }

  OSStatus Pin(const std::wstring& path, std::string* why) override {
    win::ComScope com;
    ComPtr<IShellItem> item;
    HRESULT result =
        SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, item.OutVoid());
    if (FAILED(result)) {
      *why = HResultText(("the shell has no item " + win::Utf8(path)).c_str(), result);
      return kStoreFailed;
    }
    std::string ignored;
    if (Verb(item.Get(), L"unpinfromhome", false, &ignored)) return noErr;  // pinned already
    // Asked first without carrying it out, to tell two refusals apart: an item the shell never
    // offers to pin is kStoreCannotHold, while an offered verb that then fails is kStoreFailed.
    if (!Verb(item.Get(), L"pintohome", false, why)) {
      *why = win::Utf8(path) + ": " + *why;
      return kStoreCannotHold;
    }
    if (!Verb(item.Get(), L"pintohome", true, why)) {
      *why = win::Utf8(path) + ": " + *why;
      return kStoreFailed;
    }
    return noErr;
  }

  bool Unpin(const std::wstring& path, std::string* why) override {
    win::ComScope com;
    ComPtr<IShellItem> folder;
    ComPtr<IEnumShellItems> items;
    // The order of the two calls matters: `folder` is used only once the first has succeeded.
    if (FAILED(
            SHCreateItemFromParsingName(kQuickAccess, nullptr, IID_IShellItem, folder.OutVoid())) ||
        FAILED(
            folder->BindToHandler(nullptr, BHID_EnumItems, IID_IEnumShellItems, items.OutVoid()))) {
      *why = "the shell does not list Quick Access";
      return false;
    }
    for (;;) {
      ComPtr<IShellItem> item;
      if (items->Next(1, item.Out(), nullptr) != S_OK) break;
      // The item is sought in Quick Access itself, by the path List gave as the pin's key.
      if (!win::SameName(NameOf(item.Get(), SIGDN_FILESYSPATH), path)) continue;
      std::string ignored;
      // An entry with this path that cannot be unpinned is not a pin, so the search goes on;
      // finding none at all counts as success.
      if (!Verb(item.Get(), L"unpinfromhome", false, &ignored)) continue;
      if (!Verb(item.Get(), L"unpinfromhome", true, why)) {
        *why = win::Utf8(path) + ": " + *why;
        return false;
      }
      return true;
    }
    return true;  // no longer pinned
  }

  std::vector<std::string> WatchFolders() const override {
    std::wstring recent;
    if (!win::KnownFolder(FOLDERID_Recent, "RECENT", &recent)) return {};
    return {win::Utf8(recent) + "\\AutomaticDestinations"};
  }

  std::string Name() const override { return "Quick Access"; }
};

}  // namespace

// Null when COM is not ready or Quick Access cannot be opened and listed. What is opened here is
// only a trial and is dropped on return.
std::unique_ptr<ShellPins> MakeShellPins() {
  win::ComScope com;
  ComPtr<IShellItem> folder;
  ComPtr<IEnumShellItems> items;
  if (!com.Ready() ||
      FAILED(
          SHCreateItemFromParsingName(kQuickAccess, nullptr, IID_IShellItem, folder.OutVoid())) ||
      FAILED(folder->BindToHandler(nullptr, BHID_EnumItems, IID_IEnumShellItems, items.OutVoid())))
    return nullptr;
  return std::make_unique<QuickAccessPins>();
}

}  // namespace kvtplatform

// What the login items hold beside the links of a Startup folder: the values of the Run keys,
// and the switches (Explorer\StartupApproved) with which Task Manager and Settings › Apps ›
// Startup turn an item off without removing it. For the links store of a Startup folder.
#ifndef KVT_PLATFORM_STORES_WINDOWS_LOGIN_ITEMS_H
#define KVT_PLATFORM_STORES_WINDOWS_LOGIN_ITEMS_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "../Stores.h"
#include "WinStores.h"

namespace kvtplatform {

// One value of a Run key as read.
struct RunValue {
  const RunKeyPlace* place = nullptr;
  std::wstring name;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
  StoredEntry entry;
};

// A registry key, closed with the object.
class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey();
  LSTATUS Open(const RegistryPlace& place, REGSAM access);
  // Opens it, made where it is missing.
  LSTATUS Create(const RegistryPlace& place, REGSAM access);
  HKEY Get() const { return key_; }

 private:
  void Hold(HKEY key);
  HKEY key_ = nullptr;
};

// Whether the item of that name is switched off in a StartupApproved key (null root: none is).
bool SwitchedOff(const RegistryPlace& approved, const std::wstring& name);
// Switches the item of that name off there, as Task Manager does: 03 00 00 00 and the time.
StoreError SwitchOff(const RegistryPlace& approved, const std::wstring& name);
// Removes an "off" value of that name: left by an item that is gone, it would switch off a new
// item that takes the name.
void ClearStaleSwitch(const RegistryPlace& approved, const std::wstring& name);

// The values Windows starts of each key, those switched off left out, in key order: each
// command's environment variables expanded (Explorer expands REG_SZ values as it does
// REG_EXPAND_SZ ones) and its program found as CreateProcess finds it; a program found nowhere
// is named where Explorer looks first, the Windows folder. The hidden flag of each is false.
void LoadRunValues(const std::vector<RunKeyPlace>& keys, std::vector<RunValue>* runs);

// Removes a value unless another program changed its command since it was read.
StoreError RemoveRunValue(const RunValue& run);
// A value changed as `entry` says: renamed (the same command under the new name, which must be
// free: `renamed` is told, and an "off" switch the name had kept is cleared), or asked for what a
// Run value cannot keep (started hidden), which is refused with kStoreCannotHold.
StoreError ChangeRunValue(
    const RunValue& run, const StoredEntry& entry,
    const std::function<void(const std::string&, const std::string&)>& renamed);

// Adds what the keys' last write times are to a store's signature; false when one cannot be
// told.
bool AddRunKeysSignature(const std::vector<RunKeyPlace>& keys, const RegistryPlace& approvedFiles,
                         std::string* signature);
// The keys a change of the login items may be made in, for the watch.
std::vector<RegistryPlace> LoginItemKeys(const std::vector<RunKeyPlace>& keys,
                                         const RegistryPlace& approvedFiles);
// Whether this process may write every Run key (false when one refuses it).
bool MayWriteRunKeys(const std::vector<RunKeyPlace>& keys);

// The program a command line starts, found as CreateProcess finds it.
std::wstring ProgramOf(const std::wstring& command);
bool IsFile(const std::wstring& path);

}  // namespace kvtplatform

#endif

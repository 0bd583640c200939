// The Run keys' values and the StartupApproved switches of the login items (LoginItems.h).
#include "LoginItems.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "WinText.h"

namespace kvtplatform {
namespace {

using win::Utf8;

// A value's data as a string, without the NUL its writer may or may not have stored.
std::wstring StringOf(const std::vector<BYTE>& data) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring Expanded(const std::wstring& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::vector<wchar_t> out(needed);
  if (ExpandEnvironmentStringsW(text.c_str(), out.data(), needed) == 0) return text;
  return out.data();
}

LSTATUS ReadValue(HKEY key, const std::wstring& name, DWORD* type, std::vector<BYTE>* data) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    data->assign(size, 0);
    status = RegQueryValueExW(key, name.c_str(), nullptr, type, data->data(), &size);
    if (status == ERROR_MORE_DATA) continue;  // written bigger in between
    if (status == ERROR_SUCCESS) data->resize(size);
    return status;
  }
  return ERROR_MORE_DATA;
}

// The switch's value, when it is a switch that is off.
bool OffValue(HKEY key, const std::wstring& name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  return ReadValue(key, name, &type, &data) == ERROR_SUCCESS && type == REG_BINARY &&
         !data.empty() && (data[0] & 1) != 0;
}

StoreError KeyFailed(const char* what, LSTATUS status) {
  if (status == ERROR_ACCESS_DENIED) return kStoreNeedsAuthorization;
  return {kStoreFailed, std::string(what) + ": " + win::ErrorText(static_cast<DWORD>(status))};
}

bool AddKeyTime(const RegistryPlace& place, std::string* signature) {
  if (place.root == nullptr) return true;
  RegKey key;
  FILETIME written{};
  if (key.Open(place, KEY_QUERY_VALUE) != ERROR_SUCCESS) {
    *signature += "key -\n";
    return true;
  }
  if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, &written) != ERROR_SUCCESS)
    return false;
  *signature += "key " + std::to_string(written.dwHighDateTime) + " " +
                std::to_string(written.dwLowDateTime) + "\n";
  return true;
}

}  // namespace

RegKey::~RegKey() {
  if (key_ != nullptr) RegCloseKey(key_);
}

LSTATUS RegKey::Open(const RegistryPlace& place, REGSAM access) {
  HKEY opened = nullptr;
  const LSTATUS status =
      RegOpenKeyExW(place.root, place.subkey.c_str(), 0, access | place.view, &opened);
  if (status == ERROR_SUCCESS) Hold(opened);
  return status;
}

LSTATUS RegKey::Create(const RegistryPlace& place, REGSAM access) {
  HKEY made = nullptr;
  const LSTATUS status = RegCreateKeyExW(place.root, place.subkey.c_str(), 0, nullptr, 0,
                                         access | place.view, nullptr, &made, nullptr);
  if (status == ERROR_SUCCESS) Hold(made);
  return status;
}

void RegKey::Hold(HKEY key) {
  if (key_ != nullptr) RegCloseKey(key_);
  key_ = key;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A quoted path, or the shortest part before a space that names a file (with .exe added where it
// has none), or what comes before the first space, looked up in the search path when it is not
// absolute.
std::wstring ProgramOf(const std::wstring& command) {
  std::wstring program;
  if (!command.empty() && command[0] == L'"') {
    const size_t close = command.find(L'"', 1);
    program = command.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
  } else {
    program = command.substr(0, command.find(L' '));
    for (size_t end = command.find(L' ');; end = command.find(L' ', end + 1)) {
      const std::wstring part = command.substr(0, end);
      if (IsFile(part) || IsFile(part + L".exe")) {
        program = part;
        break;
      }
      if (end == std::wstring::npos) break;
    }
  }
  if (!IsFile(program) && IsFile(program + L".exe")) program += L".exe";
  if (win::FileURLOfPath(program).empty() && !program.empty()) {
    std::vector<wchar_t> found(32768);
    const DWORD length = SearchPathW(nullptr, program.c_str(), L".exe",
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length > 0 && length < found.size()) {
      program = found.data();
    } else if (program.find_first_of(L"\\/:") == std::wstring::npos) {
      // Found nowhere: where Explorer, which starts it, looks first (its own folder).
      wchar_t windows[MAX_PATH] = {};
      const UINT got = GetWindowsDirectoryW(windows, MAX_PATH);
      if (got > 0 && got < MAX_PATH) {
        if (program.find(L'.') == std::wstring::npos) program += L".exe";
        program = std::wstring(windows) + L"\\" + program;
      }
    }
  }
  return program;
}

bool SwitchedOff(const RegistryPlace& approved, const std::wstring& name) {
  if (approved.root == nullptr) return false;
  RegKey key;
  return key.Open(approved, KEY_QUERY_VALUE) == ERROR_SUCCESS && OffValue(key.Get(), name);
}

StoreError SwitchOff(const RegistryPlace& approved, const std::wstring& name) {
  if (approved.root == nullptr) return kStoreCannotHold;
  RegKey key;
  const LSTATUS opened = key.Create(approved, KEY_SET_VALUE);
  if (opened != ERROR_SUCCESS) return KeyFailed("cannot open the StartupApproved key", opened);
  BYTE data[12] = {3, 0, 0, 0};
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  memcpy(data + 4, &now, sizeof now);
  const LSTATUS set = RegSetValueExW(key.Get(), name.c_str(), 0, REG_BINARY, data, sizeof data);
  if (set != ERROR_SUCCESS) return KeyFailed("cannot switch a login item off", set);
  return noErr;
}

void ClearStaleSwitch(const RegistryPlace& approved, const std::wstring& name) {
  if (approved.root == nullptr) return;
  RegKey key;
  if (key.Open(approved, KEY_QUERY_VALUE | KEY_SET_VALUE) != ERROR_SUCCESS) return;
  if (OffValue(key.Get(), name)) RegDeleteValueW(key.Get(), name.c_str());
}

void LoadRunValues(const std::vector<RunKeyPlace>& keys, std::vector<RunValue>* runs) {
  for (const RunKeyPlace& place : keys) {
    RegKey key;
    if (key.Open(place.key, KEY_QUERY_VALUE) != ERROR_SUCCESS) continue;
    RegKey approved;
    if (place.approved.root != nullptr) approved.Open(place.approved, KEY_QUERY_VALUE);
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
      wchar_t name[16384];
      DWORD length = 16384;
      if (RegEnumValueW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.emplace_back(name, length);
    }
    std::vector<RunValue> found;
    for (const std::wstring& name : names) {
      if (name.empty()) continue;  // the default value starts nothing
      RunValue run;
      run.place = &place;
      run.name = name;
      if (ReadValue(key.Get(), name, &run.type, &run.data) != ERROR_SUCCESS) continue;
      if (run.type != REG_SZ && run.type != REG_EXPAND_SZ) continue;
      if (approved.Get() != nullptr && OffValue(approved.Get(), name)) continue;
      const std::wstring command = Expanded(StringOf(run.data));
      const std::string url = win::FileURLOfPath(ProgramOf(command));
      if (url.empty()) continue;
      run.entry.key = place.prefix + Utf8(name);
      run.entry.url = url;
      run.entry.name = Utf8(name);
      run.entry.hasName = true;
      run.entry.flags[kLoginItemHiddenKey] = false;
      found.push_back(std::move(run));
    }
    std::sort(found.begin(), found.end(),
              [](const RunValue& a, const RunValue& b) { return a.entry.key < b.entry.key; });
    for (RunValue& run : found) runs->push_back(std::move(run));
  }
}

StoreError RemoveRunValue(const RunValue& run) {
  RegKey key;
  LSTATUS opened = key.Open(run.place->key, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (opened == ERROR_FILE_NOT_FOUND) return noErr;
  if (opened != ERROR_SUCCESS) return KeyFailed("cannot open the Run key", opened);
  DWORD type = 0;
  std::vector<BYTE> data;
  LSTATUS read = ReadValue(key.Get(), run.name, &type, &data);
  if (read == ERROR_FILE_NOT_FOUND) return noErr;
  if (read != ERROR_SUCCESS || type != run.type || data != run.data) return kStoreReplacedMeanwhile;
  LSTATUS removed = RegDeleteValueW(key.Get(), run.name.c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
    return KeyFailed(("cannot remove the Run value " + run.entry.name).c_str(), removed);
  return noErr;
}

StoreError ChangeRunValue(
    const RunValue& run, const StoredEntry& entry,
    const std::function<void(const std::string&, const std::string&)>& renamed) {
  auto hidden = entry.flags.find(kLoginItemHiddenKey);
  if (hidden != entry.flags.end() && hidden->second)
    return {kStoreCannotHold, "the Run value " + run.entry.name +
                                  " cannot start its program hidden: Windows keeps no such "
                                  "setting for it"};
  if (!entry.hasName || entry.name == run.entry.name) return noErr;
  std::wstring name;
  if (!win::Wide(entry.name, &name) || name.empty()) return kStoreCannotHold;
  RegKey key;
  LSTATUS opened = key.Open(run.place->key, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (opened != ERROR_SUCCESS) return KeyFailed("cannot open the Run key", opened);
  DWORD type = 0;
  std::vector<BYTE> data;
  if (ReadValue(key.Get(), name, &type, &data) != ERROR_FILE_NOT_FOUND)
    return {kStoreCannotHold, "the Run key already has a value named " + entry.name};
  LSTATUS read = ReadValue(key.Get(), run.name, &type, &data);
  if (read != ERROR_SUCCESS || type != run.type || data != run.data) return kStoreReplacedMeanwhile;
  LSTATUS set = RegSetValueExW(key.Get(), name.c_str(), 0, run.type, run.data.data(),
                               static_cast<DWORD>(run.data.size()));
  if (set != ERROR_SUCCESS) return KeyFailed("cannot write the Run key", set);
  RegDeleteValueW(key.Get(), run.name.c_str());
  ClearStaleSwitch(run.place->approved, name);
  renamed(run.entry.key, run.place->prefix + entry.name);
  return noErr;
}

bool AddRunKeysSignature(const std::vector<RunKeyPlace>& keys, const RegistryPlace& approvedFiles,
                         std::string* signature) {
  for (const RunKeyPlace& place : keys)
    if (!AddKeyTime(place.key, signature) || !AddKeyTime(place.approved, signature)) return false;
  return AddKeyTime(approvedFiles, signature);
}

std::vector<RegistryPlace> LoginItemKeys(const std::vector<RunKeyPlace>& keys,
                                         const RegistryPlace& approvedFiles) {
  std::vector<RegistryPlace> places;
  for (const RunKeyPlace& place : keys) {
    places.push_back(place.key);
    if (place.approved.root != nullptr) places.push_back(place.approved);
  }
  if (approvedFiles.root != nullptr) places.push_back(approvedFiles);
  return places;
}

bool MayWriteRunKeys(const std::vector<RunKeyPlace>& keys) {
  for (const RunKeyPlace& place : keys) {
    RegKey key;
    if (key.Open(place.key, KEY_SET_VALUE) == ERROR_ACCESS_DENIED) return false;
  }
  return true;
}

}  // namespace kvtplatform

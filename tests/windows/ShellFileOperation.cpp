// Changes files as Explorer does when a person deletes, renames or copies them in its windows:
// through the shell's file operation, in a process of its own. Deleting goes to the Recycle Bin,
// as Explorer's Delete does.
//
//   kvt-shell-op delete FILE | rename FILE NEWFILE | copy FILE NEWFILE
//
// Exits 0 when the shell did it, else the shell's code (2 for a wrong command line).
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

// The shell takes lists of paths, each ended by a NUL and the list by one more.
std::wstring PathList(const wchar_t* path) {
  std::wstring list(path);
  list.push_back(L'\0');
  return list;
}

int Run(int count, wchar_t** arguments) {
  if (count < 3) return 2;
  const std::wstring verb = arguments[1];
  SHFILEOPSTRUCTW operation{};
  std::wstring from = PathList(arguments[2]);
  std::wstring to;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  if (verb == L"delete" && count == 3) {
    operation.wFunc = FO_DELETE;
    operation.fFlags |= FOF_ALLOWUNDO;
  } else if ((verb == L"rename" || verb == L"copy") && count == 4) {
    operation.wFunc = verb == L"rename" ? FO_RENAME : FO_COPY;
    to = PathList(arguments[3]);
    operation.pTo = to.c_str();
  } else {
    return 2;
  }
  const int status = SHFileOperationW(&operation);
  if (status != 0) return status;
  return operation.fAnyOperationsAborted ? 1 : 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return 2;
  const int status = Run(count, arguments);
  LocalFree(arguments);
  return status;
}

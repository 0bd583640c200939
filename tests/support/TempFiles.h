// Files and folders of a test's own in the system's temporary folder, and the file URLs that name
// them, in the form the system gives its paths: /tmp/... and file:///tmp/... on Linux,
// C:\...\Temp\... and file:///C:/.../Temp/... on Windows, so that one test reads the same on both.
#ifndef KVT_TESTS_TEMPFILES_H
#define KVT_TESTS_TEMPFILES_H

#include <string>

namespace kvttest {

// What a host puts between a folder and a name in a native path of this system.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// A new empty folder, or a new empty file, in the temporary folder (on Linux /tmp itself) whose
// name starts with the prefix, by its real path; "" (and a failure of the test) when none can be
// made. The test removes it.
std::string MakeTempFolder(const std::string& prefix);
std::string MakeTempFile(const std::string& prefix);

// The path of an entry of that name in the temporary folder, which need not exist.
std::string TempPath(const std::string& name);

// The file URL of a POSIX path or of a path on a drive (UTF-8), every byte but a letter, a digit
// and "-._~/:" escaped: /tmp/a b gives file:///tmp/a%20b, C:\dir\a gives file:///C:/dir/a.
std::string FileURLOf(const std::string& path);

// The file URL of TempPath(name).
std::string TempURL(const std::string& name);

// The root folder of the volume the temporary folder is on: / on Linux, a drive's (C:\) on
// Windows.
std::string VolumeRoot();

}  // namespace kvttest

#endif

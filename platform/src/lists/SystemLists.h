// What the list service asks of the system it runs on: the stores the seven lists live in, what a
// file is, and the URL a program is given for a file's entry.
#ifndef KVT_PLATFORM_LISTS_SYSTEM_LISTS_H
#define KVT_PLATFORM_LISTS_SYSTEM_LISTS_H

#include <CoreFoundation/CFURL.h>

#include <string>
#include <utility>
#include <vector>

#include "ServiceInternal.h"

namespace kvtplatform {

// Gives each list its store, in the order of kListTypeNames.
void MakeListStores(List (&lists)[kListTypes]);

// Whether the path is a symbolic link (or another kind of link the system follows), and whether a
// folder holds one: the file a link ends at may change with no event in the link's folder.
bool IsSymbolicLink(const std::string& path);
bool FolderHoldsLink(const std::string& folder);

// The URL a program is given for an entry's URL text: a local file's as the system's file URLs
// spell it, a folder's ending in "/" (and a missing file's as the store spelled it), whichever
// way the store spells it; any other as it stands. One reference for the caller.
CFURLRef ProgramURL(const std::string& stored);

// The keys the last change to the store renamed, from the old to the new, for the ledger to move
// the entries' records: a store whose keys are the names of files it renames has some.
std::vector<std::pair<std::string, std::string>> TakeRenamedKeys(Store& store);

// Stops the threads of the stores' watch where the system's watch has threads that hold the
// stores' folders open; for the test hooks.
void StopWatchThreads();

// The last observer was removed: where a host may unload the library while it runs (Windows),
// the watch's threads are stopped and joined, and the next observer starts them again. Called
// with no lock of the service held.
void NoObserverLeft();

}  // namespace kvtplatform

#endif

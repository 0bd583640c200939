// The host class LSSharedFileListKVT: one open shared file list, whose changes fire the event
// "Changed".
#ifndef KVT_SHAREDFILELIST_LSSHAREDFILELIST_H
#define KVT_SHAREDFILELIST_LSSHAREDFILELIST_H

#include <CoreServices/CoreServices.h>

#include <cstddef>
#include <cstdint>

#include "registration/ClassRecords.h"

// The instance data the host keeps in every LSSharedFileListKVT object. Lasterror and Handle are
// the properties the host reads and writes itself, at the positions the property records give.
struct LSSharedFileListData {
  int64_t Lasterror;           // outcome of the last operation on the object
  LSSharedFileListRef Handle;  // the open list, one reference owned by the object; 0 for none
  // The list the observer was added to, with a reference of its own, so that the destructor
  // removes that observer whatever became of Handle or of the program's handler meanwhile.
  LSSharedFileListRef observedList;
  // The context the observer was added with: a number of the library's own (ObserverTokens), not
  // the host object; 0 while there is no observer.
  uintptr_t observerToken;
};

static_assert(offsetof(LSSharedFileListData, Lasterror) == 0, "Lasterror is read at 0");
static_assert(offsetof(LSSharedFileListData, Handle) == 8, "Handle is read at 8");
static_assert(sizeof(LSSharedFileListData) == 32, "32 bytes of instance data");

extern REALclassDefinition LSSharedFileListClass;

// The constructor "Constructor(type as integer)": opens the list of that type (1 to 7).
void rbLSSharedFileListCreate(REALobjectStruct* object, int64_t type);

// The observer callback; the context is the token the object's observer was added with, which
// names the object only while that observer is registered. Nothing it meets leaves it: the service
// calls it from a run loop.
void MyLSSharedFileListChanged(LSSharedFileListRef list, void* context);

#endif

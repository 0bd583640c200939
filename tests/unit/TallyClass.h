// A small class as a plug-in describes it to the host: a running total with its Lasterror, a
// constructor, a method, an accessor pair, a shared method and property, an event and two
// constants. It passes every registration check; a test builds a fresh one and may break one
// thing in it before handing it over.
#ifndef KVT_TESTS_UNIT_TALLYCLASS_H
#define KVT_TESTS_UNIT_TALLYCLASS_H

#include <cstdint>
#include <string>
#include <vector>

#include "registration/ClassRecords.h"

struct TallyData {
  int64_t lasterror;  // host property "Lasterror", moved by the host itself
  int64_t total;
};

struct TallyClass {
  TallyClass();
  TallyClass(const TallyClass&) = delete;
  TallyClass& operator=(const TallyClass&) = delete;

  REALattributeEntry attributes[1];
  REALattributeEntry spareAttributes[2];  // for cases that give a record attributes
  REALmethodDefinition methods[3];
  REALmethodDefinition sharedMethods[1];
  REALproperty properties[1];
  REALproperty sharedProperties[1];
  REALeventDefinition events[1];
  REALconstantDefinition constants[2];
  REALclassDefinition record;

  // The class the functions find their instance data through, as a plug-in's functions use its
  // static record; the newest one built.
  static TallyClass* current;
  static int destructed;  // objects whose destructor ran
  // Called by the destructor, when set, with the object being freed.
  static void (*whenDestroyed)(REALobjectStruct* object);
};

// Log lines as the debug log hands them to NSLog: each ends with one newline.
std::vector<std::string> AsLogged(std::vector<std::string> lines);

#endif

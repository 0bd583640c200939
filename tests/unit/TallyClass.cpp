/*
 * Supplies the functions behind a small host class and fills in the record that describes them to
 * the host. Constructing a TallyClass builds the definition arrays, points the record at them, and
 * last makes the new object the current one. The functions receive only the host's object, so
 * those that touch instance data find it through the record of the current TallyClass, which has
 * to exist before they are called.
 */
#include "tests/unit/TallyClass.h"

#include <cstddef>

TallyClass* TallyClass::current = nullptr;
int TallyClass::destructed = 0;
void (*TallyClass::whenDestroyed)(REALobjectStruct*) = nullptr;

namespace {

TallyData* DataOf(REALobjectStruct* object) {
  return InstanceDataOf<TallyData>(object, TallyClass::current->record);
}

void TallyConstructor(REALobjectStruct* object, int64_t start) {
  DataOf(object)->lasterror = -1;
  DataOf(object)->total = start;
}

int64_t TallyAdd(REALobjectStruct* object, int64_t amount) {
  TallyData* data = DataOf(object);
  // Lasterror reads -1 until the addition is done and 0 after it: a total of 5 with 3 added leaves
  // 8 and 0.
  data->lasterror = -1;
  data->total += amount;
  data->lasterror = 0;
  return data->total;
}

int64_t TallyGetTotal(REALobjectStruct* object) {
  return DataOf(object)->total;
}

void TallySetTotal(REALobjectStruct* object, int64_t total) {
  DataOf(object)->total = total;
}

int64_t TallyZero() {
  return 0;
}

void TallyDestructor(REALobjectStruct* object) {
  // Counted before the callback runs, so the callback sees a count that includes this object.
  ++TallyClass::destructed;
  if (TallyClass::whenDestroyed != nullptr) TallyClass::whenDestroyed(object);
}

REALmethodDefinition Method(RecordFunction function, RecordFunction setter,
                            const char* declaration) {
  return REALmethodDefinition{function, setter, declaration, 4, 0, 0, nullptr};
}

REALproperty Property(const char* name, RecordFunction getter, RecordFunction setter,
                      int64_t param) {
  return REALproperty{nullptr, name,    "Integer", 6,       0, getter, setter,
                      param,   nullptr, 0,         nullptr, 0, nullptr};
}

}  // namespace

TallyClass::TallyClass()
    : attributes{{"Doc", "A running total"}},
      spareAttributes{{"Doc", "A"}, {"See", "B"}},
      methods{Method(AsRecordFunction(&TallyConstructor), nullptr, "Constructor(start as integer)"),
              Method(AsRecordFunction(&TallyAdd), nullptr, "Add(amount as integer) as integer"),
              Method(AsRecordFunction(&TallyGetTotal), AsRecordFunction(&TallySetTotal),
                     "Total as integer")},
      sharedMethods{Method(AsRecordFunction(&TallyZero), nullptr, "Zero as integer")},
      properties{Property("Lasterror", AsRecordFunction(kDirectAccess),
                          AsRecordFunction(kDirectAccess), offsetof(TallyData, lasterror))},
      sharedProperties{Property("Instances", AsRecordFunction(&TallyZero), nullptr, 0)},
      events{{"Changed", 0, 0, nullptr}},
      constants{{"kStep = 1", nullptr, nullptr, 0, nullptr},
                {"kLimit = 100", nullptr, nullptr, 0, nullptr}},
      record{} {
  // The record points into this object's own arrays, so it is valid only as long as the object
  // lives. The counts are written by hand: a changed array size in the header needs its count
  // changed here.
  record.version = 15;
  record.name = "TallyKVT";
  record.dataSize = sizeof(TallyData);
  record.destructor = &TallyDestructor;
  record.properties = properties;
  record.propertyCount = 1;
  record.methods = methods;
  record.methodCount = 3;
  record.events = events;
  record.eventCount = 1;
  record.attributes = attributes;
  record.attributeCount = 1;
  record.constants = constants;
  record.constantCount = 2;
  record.flags = 4;
  record.sharedProperties = sharedProperties;
  record.sharedPropertyCount = 1;
  record.sharedMethods = sharedMethods;
  record.sharedMethodCount = 1;
  current = this;
}

std::vector<std::string> AsLogged(std::vector<std::string> lines) {
  // The lines came by value, so the caller's own stay unchanged; an empty line becomes a single
  // newline.
  for (std::string& line : lines) line += '\n';
  return lines;
}

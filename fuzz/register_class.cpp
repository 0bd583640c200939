// MyREALRegisterClass on class records decoded from the input: every table present or null, with
// a count that fits it, none, or one past its limit; texts, functions and flags from the input.
// The records' own promise holds throughout: a table holds at least as many records as a count
// within its limit says. The host's registration entry is a sink that checks what arrives.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "registration/Registration.h"

namespace {

constexpr uint64_t kLimit = 1000;
constexpr uint64_t kConstantLimit = 2000;
// The most records a decoded table holds; counts with a null table stay within the input's size.
constexpr size_t kMostRecords = 6;

void AnyFunction() {}

// Everything one decoded record points to lives here until the input is done.
class Decoder {
 public:
  explicit Decoder(FuzzedDataProvider& input) : input_(input) {}

  const char* Text() {
    if (input_.ConsumeIntegralInRange<uint8_t>(0, 7) == 0) return nullptr;
    texts_.push_back(input_.ConsumeRandomLengthString(24));
    return texts_.back().c_str();
  }

  RecordFunction Function(bool directAccess) {
    switch (input_.ConsumeIntegralInRange<uint8_t>(0, 3)) {
      case 0:
        return nullptr;
      case 1:
        return directAccess ? AsRecordFunction(kDirectAccess) : &AnyFunction;
      default:
        return &AnyFunction;
    }
  }

  // A table of records, or null, and the count that goes with it.
  template <typename Record, typename Fill>
  Record* Table(uint64_t limit, uint64_t* count, Fill fill) {
    const uint8_t shape = input_.ConsumeIntegralInRange<uint8_t>(0, 5);
    if (shape == 0) {  // no table, and a count of nothing or of as much as the input has left
      *count = input_.ConsumeBool()
                   ? 0
                   : input_.ConsumeIntegralInRange<uint64_t>(0, input_.remaining_bytes());
      return nullptr;
    }
    const size_t records = input_.ConsumeIntegralInRange<size_t>(0, kMostRecords);
    auto table = std::make_unique<std::vector<Record>>(records);
    for (Record& record : *table) fill(record);
    switch (shape) {
      case 1:
        *count = 0;
        break;
      case 2:
        *count = limit + 1 + input_.ConsumeIntegral<uint32_t>();
        break;
      default:
        *count = input_.ConsumeIntegralInRange<uint64_t>(0, records);
        break;
    }
    // An empty vector has no storage; a present table needs an address all the same.
    Record* address = table->empty() ? &empty<Record> : table->data();
    tables_.push_back(std::shared_ptr<void>(
        table.release(), [](void* t) { delete static_cast<std::vector<Record>*>(t); }));
    return address;
  }

  REALattributeEntry* Attributes(uint64_t* count) {
    return Table<REALattributeEntry>(kLimit, count, [this](REALattributeEntry& a) {
      a.name = Text();
      a.value = Text();
    });
  }

  uint32_t Flags() { return input_.ConsumeIntegral<uint32_t>(); }

  FuzzedDataProvider& input() { return input_; }

 private:
  template <typename Record>
  static inline Record empty{};

  FuzzedDataProvider& input_;
  std::deque<std::string> texts_;
  std::vector<std::shared_ptr<void>> tables_;
};

void FillMethod(Decoder& d, REALmethodDefinition& m) {
  m.function = d.Function(false);
  m.setterFunction = d.Function(false);
  m.declaration = d.Text();
  m.flags = d.Flags();
  m.attributes = d.Attributes(&m.attributeCount);
}

void FillProperty(Decoder& d, REALproperty& p) {
  p.name = d.Text();
  p.type = d.Text();
  p.flags = d.Flags();
  p.getter = d.Function(true);
  p.setter = d.Function(true);
  p.param = d.input().ConsumeIntegral<int64_t>();
  p.editor = d.input().ConsumeIntegralInRange<uint8_t>(0, 7) == 0 ? &p : nullptr;
  p.enums = d.Table<REALattributeEntry>(kLimit, &p.enumCount, [](REALattributeEntry&) {});
  p.attributes = d.Attributes(&p.attributeCount);
}

bool IsWalked(const void* table, uint64_t count) {
  return table != nullptr && count <= kLimit;
}

// What registration promises of every flag word it adjusts.
bool Adjusted(uint32_t flags) {
  if ((flags & 0x40000) != 0) return false;
  return rbversion >= 2020.02 || (flags & 0x708) != 0x308;
}

template <typename Record>
void CheckFlags(const Record* table, uint64_t count) {
  if (!IsWalked(table, count)) return;
  for (uint64_t i = 0; i < count; ++i) {
    if (!Adjusted(table[i].flags)) kvtfuzz::Finding("a record's flags were not adjusted");
  }
}

const REALclassDefinition* gExpected = nullptr;
bool gHandedOver = false;

// The plug-in's own classes pass here too, as it starts.
void RegisterClassSink(REALclassDefinition* record) {
  if (gExpected == nullptr) return;
  if (record != gExpected) kvtfuzz::Finding("another record was handed over");
  if (record->version != CurrentREALControlVersion) kvtfuzz::Finding("not stamped");
  if (record->dataSize % 16 != 0) kvtfuzz::Finding("dataSize not rounded to 16");
  if (!Adjusted(record->flags)) kvtfuzz::Finding("the class's flags were not adjusted");
  CheckFlags(record->methods, record->methodCount);
  CheckFlags(record->sharedMethods, record->sharedMethodCount);
  CheckFlags(record->properties, record->propertyCount);
  CheckFlags(record->sharedProperties, record->sharedPropertyCount);
  gHandedOver = true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvthost::AddEntry("PluginRegisterClass", reinterpret_cast<void*>(&RegisterClassSink));
  kvtfuzz::StartPlugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvtfuzz::Balanced balanced;
  FuzzedDataProvider input(data, size);
  rbversion = kvtfuzz::HostVersion(input);
  CurrentREALControlVersion = ClassRecordVersionFor(rbversion);
  Decoder d(input);

  REALclassDefinition c{};
  c.version = input.ConsumeBool() ? kCurrentREALControlVersion : input.ConsumeIntegral<int32_t>();
  c.name = d.Text();
  c.superclassName = d.Text();
  c.dataSize = input.ConsumeBool() ? input.ConsumeIntegralInRange<int64_t>(0, 64)
                                   : input.ConsumeIntegral<int64_t>();
  c.forSystemUse = input.ConsumeIntegralInRange<uint8_t>(0, 7) == 0 ? 48 : 0;
  c.flags = d.Flags();
  c.methods = d.Table<REALmethodDefinition>(kLimit, &c.methodCount,
                                            [&d](REALmethodDefinition& m) { FillMethod(d, m); });
  c.sharedMethods = d.Table<REALmethodDefinition>(
      kLimit, &c.sharedMethodCount, [&d](REALmethodDefinition& m) { FillMethod(d, m); });
  c.properties = d.Table<REALproperty>(kLimit, &c.propertyCount,
                                       [&d](REALproperty& p) { FillProperty(d, p); });
  c.sharedProperties = d.Table<REALproperty>(kLimit, &c.sharedPropertyCount,
                                             [&d](REALproperty& p) { FillProperty(d, p); });
  c.events = d.Table<REALeventDefinition>(kLimit, &c.eventCount, [&d](REALeventDefinition& e) {
    e.declaration = d.Text();
    e.attributes = d.Attributes(&e.attributeCount);
  });
  c.constants = d.Table<REALconstantDefinition>(kConstantLimit, &c.constantCount,
                                                [&d](REALconstantDefinition& k) {
                                                  k.declaration = d.Text();
                                                  k.attributes = d.Attributes(&k.attributeCount);
                                                });
  c.attributes = d.Attributes(&c.attributeCount);
  c.eventInstances =
      d.Table<REALattributeEntry>(kLimit, &c.eventInstanceCount, [](REALattributeEntry&) {});
  c.delegates = d.Table<REALattributeEntry>(kLimit, &c.delegateCount, [](REALattributeEntry&) {});
  c.enums = d.Table<REALattributeEntry>(kLimit, &c.enumCount, [](REALattributeEntry&) {});

  gExpected = &c;
  gHandedOver = false;
  MyREALRegisterClass(&c);
  gExpected = nullptr;
  if (!gHandedOver) kvtfuzz::Finding("the class was not handed over");
  return 0;
}

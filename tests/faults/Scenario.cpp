/*
 * Drives the plug-in through a fixed program of list and entry calls and records each step as
 * short text, so that two runs can be compared. RunScenario loads the plug-in under a given host
 * version and, if the list class was registered, lets RunWithClasses open lists, insert, read,
 * move and remove entries, and free what it holds. The steps go through one Recorder, which keeps
 * value, Lasterror, raised exception and service calls under a label. Values that may differ
 * between runs, such as IDs and seeds, are reduced to a fixed word. Serialize and Deserialize
 * carry the Trace between processes.
 */
#include "tests/faults/Scenario.h"

#include <KVTPlatformTesting.h>

#include <CoreFoundation/CoreFoundation.h>

#include <exception>
#include <functional>
#include <new>
#include <sstream>

#include "standin-host/Arrays.h"
#include "standin-host/Calls.h"
#include "standin-host/Classes.h"
#include "standin-host/Events.h"
#include "standin-host/Exceptions.h"
#include "standin-host/FolderItems.h"
#include "standin-host/Host.h"
#include "standin-host/Icons.h"
#include "standin-host/Objects.h"
#include "standin-host/Strings.h"

namespace kvtfaults {
namespace {

constexpr const char* kListClass = "LSSharedFileListKVT";
constexpr const char* kItemClass = "LSSharedFileListItemKVT";
constexpr uint32_t kUTF8 = 0x08000100;
constexpr int64_t kFavoriteItems = 2;

// Counts the Changed events heard. It goes back to zero once the first list is freed, so that the
// second reading shows only what came after.
int gChanged = 0;
void OnChanged(REALobjectStruct* /*object*/) {
  ++gChanged;
}

std::string ObjectValue(REALobjectStruct* object) {
  return object != nullptr ? "object" : "nil";
}

std::string StringValue(REALstringStruct* string) {
  // The word nil keeps a null string apart from an empty one, which gives string: with nothing
  // behind it.
  if (string == nullptr) return "nil";
  kvthost::StringRef held(string);
  return "string:" + held.bytes();
}

std::string FolderItemValue(REALfolderItemStruct* folderItem) {
  if (folderItem == nullptr) return "nil";
  kvthost::FolderItemRef held(folderItem);
  // The path is part of the value, so an entry that resolves to another file than in the
  // fault-free run counts neither as unchanged nor as empty.
  return "folderitem:" + kvthost::PathOf(folderItem);
}

std::string BooleanValue(bool value) {
  return value ? "true" : "false";
}

// An array as one letter per element: i for an object, n for nil.
std::string ArrayValue(REALobjectStruct* array) {
  // Two objects followed by nil give array:iin. The array stays with the caller, which may still
  // need its elements.
  if (array == nullptr) return "nil";
  std::string value = "array:";
  for (REALobjectStruct* element : kvthost::ArrayElements(array)) value += element ? 'i' : 'n';
  return value;
}

class Recorder {
 public:
  // Runs the member. An exception the host threw through it is the step's value; the host
  // exception it raised into the program is taken off the host.
  void Run(const std::string& label, const std::string& empty, REALobjectStruct* object,
           const std::function<std::string()>& member) {
    Step step{label, "", empty, std::nullopt, "", 0};
    const size_t callsBefore = kvtplatform::ServiceCalls().size();
    try {
      step.value = member();
    } catch (const std::bad_alloc&) {
      step.value = "threw";
    } catch (const std::exception& e) {
      step.value = std::string("threw ") + e.what();
    }
    // Counted before Lasterror is read, so that the number covers the member alone. A count of
    // zero obliges Lasterror to be -1 in ExpectMinusOneWithoutTheService.
    step.serviceCalls = static_cast<long>(kvtplatform::ServiceCalls().size() - callsBefore);
    if (object != nullptr) step.lasterror = kvthost::Get<int64_t>(object, "Lasterror");
    if (std::optional<kvthost::RaisedException> raised = kvthost::PendingException()) {
      step.raised = raised->className + ": " + raised->message;
      // Left pending, the exception would be booked to the next step as well.
      kvthost::ClearPendingException();
    }
    trace_.push_back(step);
  }

  // What the program reads without calling the plug-in.
  void Note(const std::string& label, const std::string& empty, const std::string& value) {
    // Without a Lasterror, the step is passed over by the check for -1.
    trace_.push_back(Step{label, value, empty, std::nullopt, "", 0});
  }

  Trace Take() { return std::move(trace_); }

 private:
  Trace trace_;
};

int64_t HandleOf(REALobjectStruct* object) {
  return kvthost::Get<int64_t>(object, "Handle");
}

void RunMainLoop() {
  // With zero seconds the run loop makes a single pass and returns without waiting for anything to
  // arrive.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
}

// Every member of one entry, as a program reads and sets them.
void ReadEntry(Recorder& r, const std::string& at, REALobjectStruct* entry) {
  // The prefix keeps the labels of the entries apart, which the comparison by label depends on.
  // The second argument of each step is the result that counts as empty for its member.
  r.Run(at + "ResolveURL", "nil", entry,
        [&] { return StringValue(kvthost::Call<REALstringStruct*>(entry, "ResolveURL", 1u)); });
  r.Run(at + "Resolve", "nil", entry, [&] {
    return FolderItemValue(kvthost::Call<REALfolderItemStruct*>(entry, "Resolve", 1u));
  });
  r.Run(at + "Icon", "nil", entry, [&] {
    kvthost::ObjectRef icon(kvthost::Get<REALobjectStruct*>(entry, "Icon"));
    if (!icon) return std::string("nil");
    // An icon object with no icon in it gets a value of its own, different from both icon and the
    // empty nil, so that it cannot pass for an emptied result.
    return std::string(kvthost::IconFieldsOf(icon.get()).icon != nullptr ? "icon" : "no icon");
  });
  r.Run(at + "DisplayName", "nil", entry,
        [&] { return StringValue(kvthost::Get<REALstringStruct*>(entry, "DisplayName")); });
  for (const char* flag : {"ItemHidden", "LoginItemHidden"}) {
    r.Run(at + flag + " set", "none", entry, [&] {
      // Set to true, since false is the empty result of the reading below: a setting that got lost
      // then reads back as empty.
      kvthost::Set(entry, flag, true);
      return std::string("none");
    });
    r.Run(at + flag, "false", entry, [&] { return BooleanValue(kvthost::Get<bool>(entry, flag)); });
  }
  r.Run(at + "ID", "0", entry,
        [&] { return std::string(kvthost::Get<uint32_t>(entry, "ID") != 0 ? "id" : "0"); });
}

// The list's properties, each set and read back.
void ReadProperties(Recorder& r, REALobjectStruct* list) {
  for (const char* property :
       {"VolumesNetworkVisible", "VolumesIDiskVisible", "VolumesComputerVisible"}) {
    r.Run(std::string(property) + " set", "none", list, [&] {
      kvthost::Set(list, property, true);
      return std::string("none");
    });
    r.Run(property, "false", list,
          [&] { return BooleanValue(kvthost::Get<bool>(list, property)); });
  }
  r.Run("RecentItemsMaxAmount set", "none", list, [&] {
    // Any amount but 0 would do, as 0 is the empty result of reading it back.
    kvthost::Set(list, "RecentItemsMaxAmount", int64_t{7});
    return std::string("none");
  });
  r.Run("RecentItemsMaxAmount", "0", list,
        [&] { return std::to_string(kvthost::Get<int64_t>(list, "RecentItemsMaxAmount")); });
  r.Run("SetAuthorization", "none", list, [&] {
    kvthost::Call<void>(list, "SetAuthorization", int64_t{0x5A5A});
    return std::string("none");
  });
}

kvthost::ObjectRef Sentinel(Recorder& r, const char* name) {
  kvthost::ObjectRef sentinel;
  // A shared member has no object to ask, so null is passed and no Lasterror is recorded. If the
  // call throws or gives nil, the reference stays empty: RunWithClasses then leaves out Move for
  // want of beforeFirst, but still inserts with a null last.
  r.Run(name, "nil", nullptr, [&] {
    sentinel.reset(kvthost::CallShared<REALobjectStruct*>(kListClass, name));
    return ObjectValue(sentinel.get());
  });
  return sentinel;
}

kvthost::ObjectRef OpenList(Recorder& r, const std::string& label, kvthost::EventHandler handler) {
  kvthost::ObjectRef list(kvthost::NewObject(kListClass));
  // Attached before Constructor runs, so that the handler is in place from the first event on.
  if (handler != nullptr) kvthost::AttachHandler(list.get(), "Changed", handler);
  r.Run(label, "no list", list.get(), [&] {
    kvthost::Call<void>(list.get(), "Constructor", kFavoriteItems);
    // A Handle of 0 is recorded as no list, yet the object is returned all the same, and the later
    // steps run on it and record what they give.
    return std::string(kvthost::Get<int64_t>(list.get(), "Handle") != 0 ? "list" : "no list");
  });
  return list;
}

void RunWithClasses(Recorder& r, const Files& files) {
  gChanged = 0;
  kvthost::ObjectRef list = OpenList(r, "Constructor", &OnChanged);
  // A second object on the same list, which hears nothing, to change the list after the first
  // one is freed.
  kvthost::ObjectRef other = OpenList(r, "Constructor of a second list", nullptr);
  kvthost::ObjectRef beforeFirst = Sentinel(r, "kLSSharedFileListItemBeforeFirst");
  kvthost::ObjectRef last = Sentinel(r, "kLSSharedFileListItemLast");

  // A name without an encoding is read from its bytes; the URL is UTF-8 text.
  kvthost::StringRef name("Report", kvthost::kNoEncoding);
  kvthost::StringRef url("file://" + files.forURL, kUTF8);
  kvthost::ObjectRef icon(kvthost::NewIconObject(kvtplatform::NewIcon()));
  kvthost::FolderItemRef file(kvthost::NewFolderItem(files.forFile));
  // Kept outside the step, because the snapshot's entries are matched against its Handle further
  // down.
  kvthost::ObjectRef viaURL;
  r.Run("InsertURL", "nil", list.get(), [&] {
    viaURL.reset(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(), name.get(),
                                                  icon.get(), url.get()));
    return ObjectValue(viaURL.get());
  });
  kvthost::ObjectRef viaFile;
  r.Run("InsertFile", "nil", list.get(), [&] {
    // Name and icon are null here, where InsertURL above passes both, so the program covers
    // insertion with and without them.
    viaFile.reset(kvthost::Call<REALobjectStruct*>(list.get(), "InsertFile", last.get(), nullptr,
                                                   nullptr, file.get()));
    return ObjectValue(viaFile.get());
  });

  // The root folder, whose folder item the host makes from its path, as it has no parent.
  kvthost::StringRef rootURL("file:///", kUTF8);
  kvthost::ObjectRef viaRoot;
  r.Run("InsertURL of the root folder", "nil", list.get(), [&] {
    viaRoot.reset(kvthost::Call<REALobjectStruct*>(list.get(), "InsertURL", last.get(), nullptr,
                                                   nullptr, rootURL.get()));
    return ObjectValue(viaRoot.get());
  });

  uint32_t seed = 0;
  kvthost::ObjectRef snapshot;
  r.Run("Snapshot(seed)", kEmptyArray, list.get(), [&] {
    snapshot.reset(kvthost::Call<REALobjectStruct*>(list.get(), "Snapshot", &seed));
    return ArrayValue(snapshot.get());
  });
  // The Snapshot call above fills seed, so reading it is a note and not a step with a Lasterror.
  r.Note("seed", "0", seed != 0 ? "seeded" : "0");
  r.Run("Snapshot", kEmptyArray, list.get(), [&] {
    kvthost::ObjectRef again(kvthost::Call<REALobjectStruct*>(list.get(), "Snapshot"));
    return ArrayValue(again.get());
  });
  r.Run("GetSeedValue", "0", list.get(), [&] {
    return std::string(kvthost::Call<uint32_t>(list.get(), "GetSeedValue") != 0 ? "seeded" : "0");
  });
  ReadProperties(r, list.get());

  // Each entry is named after the insertion that made it, so that an entry a fault kept out does
  // not shift the names of the others; its Handle is read as the host reads it, without a call.
  REALobjectStruct* urlEntry = nullptr;
  REALobjectStruct* fileEntry = nullptr;
  std::vector<REALobjectStruct*> entries;
  // With no snapshot there are no entries, and their steps, Move and Remove are missing from the
  // trace, which ExpectOnlyEmptied accepts. These are plain pointers to the snapshot's elements,
  // for use only while the snapshot is held.
  if (snapshot) entries = kvthost::ArrayElements(snapshot.get());
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == nullptr) continue;
    const int64_t handle = HandleOf(entries[i]);
    // The reference is tested first, as a fault may have left it empty, with no object to read a
    // Handle from.
    if (viaURL && handle == HandleOf(viaURL.get())) {
      urlEntry = entries[i];
      ReadEntry(r, "URL entry ", urlEntry);
    } else if (viaFile && handle == HandleOf(viaFile.get())) {
      fileEntry = entries[i];
      ReadEntry(r, "file entry ", fileEntry);
    } else if (viaRoot && handle == HandleOf(viaRoot.get())) {
      ReadEntry(r, "root entry ", entries[i]);
    } else {
      // The label carries the entry's index, so ExpectOnlyEmptied reports it as an unknown step
      // unless the fault-free run made the same note.
      r.Note("entry " + std::to_string(i), "", "neither inserted entry");
    }
  }
  if (fileEntry != nullptr && beforeFirst) {
    r.Run("Move", "none", list.get(), [&] {
      kvthost::Call<void>(list.get(), "Move", fileEntry, beforeFirst.get());
      return std::string("none");
    });
  }
  if (urlEntry != nullptr) {
    r.Run("Remove", "none", list.get(), [&] {
      kvthost::Call<void>(list.get(), "Remove", urlEntry);
      return std::string("none");
    });
  }
  // Events still waiting are delivered here, before gChanged is read.
  RunMainLoop();
  r.Note("Changed", "none", gChanged > 0 ? "heard" : "none");
  r.Run("RemoveAllItems", "none", list.get(), [&] {
    kvthost::Call<void>(list.get(), "RemoveAllItems");
    return std::string("none");
  });

  // Everything the program holds goes; a change after that reaches no freed object (the host
  // stops the process if one does).
  snapshot.reset();
  viaURL.reset();
  viaFile.reset();
  viaRoot.reset();
  beforeFirst.reset();
  list.reset();
  // The references last and other are still held, since the insertion below uses them. The handler
  // was attached to the first list alone, so heard in the note below would mean that an event came
  // for a freed object.
  gChanged = 0;
  r.Run("InsertURL after the first list was freed", "nil", other.get(), [&] {
    kvthost::ObjectRef inserted(kvthost::Call<REALobjectStruct*>(
        other.get(), "InsertURL", last.get(), nullptr, nullptr, url.get()));
    return ObjectValue(inserted.get());
  });
  RunMainLoop();
  r.Note("Changed after the first list was freed", "none", gChanged > 0 ? "heard" : "none");
  r.Run("RemoveAllItems on the second list", "none", other.get(), [&] {
    kvthost::Call<void>(other.get(), "RemoveAllItems");
    return std::string("none");
  });
}

}  // namespace

Trace RunScenario(double hostVersion, const Files& files) {
  Recorder r;
  // Set ahead of Load, so that the plug-in meets this version from its first call.
  kvthost::SetVersion(hostVersion);
  r.Run("load", "failed", nullptr, [] {
    std::string error;
    return std::string(kvthost::Load(KVT_PLUGIN_FILE, &error) ? "loaded" : "failed");
  });
  const bool items = kvthost::FindRegisteredClass(kItemClass) != nullptr;
  const bool lists = kvthost::FindRegisteredClass(kListClass) != nullptr;
  r.Note("item class", "missing", items ? "registered" : "missing");
  r.Note("list class", "missing", lists ? "registered" : "missing");
  // Without the list class the trace ends at the two notes above, and the steps then missing are
  // no failure in ExpectOnlyEmptied. A missing item class alone does not stop the run.
  if (lists) RunWithClasses(r, files);
  return r.Take();
}

std::string Serialize(const Trace& trace) {
  std::ostringstream out;
  // One line per step, with six fields in the order Deserialize expects. Nothing is escaped, so no
  // field may hold a tab or a line break. A missing Lasterror is written as nothing, which keeps
  // it apart from 0.
  for (const Step& step : trace) {
    out << step.label << '\t' << step.value << '\t' << step.empty << '\t'
        << (step.lasterror ? std::to_string(*step.lasterror) : "") << '\t' << step.raised << '\t'
        << step.serviceCalls << '\n';
  }
  return out.str();
}

Trace Deserialize(const std::string& text) {
  Trace trace;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Two tabs in a row give an empty field: in a, tab, tab, b the first tab at 1 yields a and
    // moves start to 2, the tab at 2 yields nothing and moves start to 3, and b is added after the
    // loop.
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    // A line with another number of fields, such as one cut short on its way through the pipe, is
    // passed over.
    if (fields.size() != 6) continue;
    Step step{fields[0], fields[1], fields[2], std::nullopt, fields[4], std::stol(fields[5])};
    if (!fields[3].empty()) step.lasterror = std::stoll(fields[3]);
    trace.push_back(step);
  }
  return trace;
}

}  // namespace kvtfaults

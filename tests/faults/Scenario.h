// One run of what a Xojo program does with the two classes, from loading the plug-in to freeing
// the last object, recorded step by step, so that a run under a fault can be held against the run
// without one.
#ifndef KVT_TESTS_FAULTS_SCENARIO_H
#define KVT_TESTS_FAULTS_SCENARIO_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvtfaults {

// The empty result of a snapshot: no array, an empty one, or one whose objects could not be made.
constexpr const char* kEmptyArray = "<empty array>";

struct Step {
  std::string label;                 // "entry 1 DisplayName": unique within a run
  std::string value;                 // what the member gave: "nil", "string:Report", "threw", ...
  std::string empty;                 // the member's empty result, or kEmptyArray
  std::optional<int64_t> lasterror;  // the object's Lasterror after the member, where it has one
  std::string raised;                // the host exception the program sees after the step, if any
  long serviceCalls = 0;             // calls of the shared file list service the step made
};

using Trace = std::vector<Step>;

// The files the entries name, made once for every run so that every run names the same paths.
struct Files {
  std::string forURL;   // inserted as a file: URL
  std::string forFile;  // inserted as a folder item
};

// Loads the plug-in on a host of that version and runs the program: open a list, insert a URL,
// a file and the root folder, take snapshots with and without the seed, read and set the list's
// properties, read every member of every entry (icon and hidden flags included), move, remove,
// hear Changed, clear, and free every object. A step whose inputs a fault took away (no class, no
// object) is left out.
Trace RunScenario(double hostVersion, const Files& files);

// A trace as lines, and back, to carry it between processes.
std::string Serialize(const Trace& trace);
Trace Deserialize(const std::string& text);

}  // namespace kvtfaults

#endif

#include "diagnostics/RaiseException.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <cstring>

#include "plugin/Holders.h"
#include "plugin/HostFunctions.h"
#include "text/UnicodeString.h"

namespace {

thread_local bool tReporting = false;

// Marks this thread as reporting for as long as it lives; reports may nest.
class ReportScope {
 public:
  ReportScope() noexcept : outer_(tReporting) { tReporting = true; }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;
  ~ReportScope() { tReporting = outer_; }

 private:
  bool outer_;
};

}  // namespace

void RaiseException(const char* className, const char* message) noexcept {
  ReportScope scope;
  try {
    HostString text;
    if (message != nullptr) {
      text.reset(REALBuildUnicodeString(message, static_cast<int64_t>(std::strlen(message)),
                                        kCFStringEncodingUTF8));
    }
    HostObject exception(REALnewInstance(className));
    if (!exception) exception.reset(REALnewInstance("RuntimeException"));
    if (exception) {
      // A null string is the host's empty text.
      REALSetPropValueString(exception.get(), "Message", text.get());
      REALSetPropValueInteger(exception.get(), "ErrorNumber", 0);
      // The host takes a reference of its own, so ours goes right afterwards.
      REALRaiseException(exception.get());
      REALUnlockObject(exception.release());
    }
    if (text) REALUnlockString(text.release());
  } catch (...) {
    // Nothing more can be reported from here; the holders have given back what was held.
  }
}

bool ReportInProgress() noexcept {
  return tReporting;
}

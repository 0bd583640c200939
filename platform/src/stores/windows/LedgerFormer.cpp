// The ledger of the former single-file kind was written by the Linux library alone: on Windows
// there is none to take over.
#include "../Ledger.h"

namespace kvtplatform {

void Ledger::TakeOverFormerLedger() {}

}  // namespace kvtplatform

// Operations that families A and B provide but whose sources are not built yet: until then
// each answers as the class it derives from would. A source that builds a family of operations
// defines them itself and removes its block here.
#include "driver/device/mfp_scanner.h"
#include "driver/device/mfp_scanner2.h"

namespace lumascan {

// ---- CMfpScanner: the scan cancel, to be defined in driver/service.cpp

void CMfpScanner::DoCancel() {
    CScannerBase::DoCancel();
}

}  // namespace lumascan

// The message table kErrorTable, made from the one list in error_table.h:
// number, exit status, text, sorted by number so find_error can search it.
#include "driver/diag.h"

namespace orvik {

const ErrorEntry kErrorTable[] = {
#define ORVIK_ERROR_ROW(number, status, id, text) {number, status, text},
    ORVIK_ERROR_TABLE(ORVIK_ERROR_ROW)
#undef ORVIK_ERROR_ROW
};

const std::size_t kErrorTableSize = sizeof(kErrorTable) / sizeof(kErrorTable[0]);

}  // namespace orvik

#include "imaging/ielibrary_units.h"

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ielibrary.h"

namespace imaging {

void IEWireLibrary() {
    auto& table = IEUnitTable();
    table[iusDefs] = {IEDefsUnitInit, IEDefsUnitFinal};
    table[iusUtils] = {IEUtilsUnitInit, IEUtilsUnitFinal};
}

} // namespace imaging

/*
 * Connects the library's units to the table that starts and stops them. A single function assigns
 * two procedure pointers and one start/stop pair per table slot; it runs none of those procedures
 * itself, so nothing is initialised until other code goes through the table.
 */
#include "imaging/ielibrary_units.h"

#include "imaging/codecs/ClipIcon.h"
#include "imaging/codecs/RxGIF.h"
#include "imaging/codecs/ieccitt_decode.h"
#include "imaging/codecs/iecodecglobals.h"
#include "imaging/codecs/iej2000.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/iewordtable_fill.h"
#include "imaging/io/ieacquisition.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/proc/iepresetim.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"

namespace imaging {

void IEWireLibrary() {
    IEFillAllWordTablesProc = IEFillAllWordTables;
    IEDebugLogProc = IEDebugLog;
    // Bound by reference, so the assignments below land in the table that IEUnitTable hands out.
    auto& table = IEUnitTable();
    // Each pair goes to the slot its ius constant names, so reordering these lines changes nothing
    // in the table.
    table[iusGIFPicture] = {RegisterGIFPictureClass, UnregisterGIFPictureClass};
    table[iusGDIPlus] = {IEGDIPlusUnitInit, IEGDIPlusUnitFinal};
    table[iusDefs] = {IEDefsUnitInit, IEDefsUnitFinal};
    table[iusUtils] = {IEUtilsUnitInit, IEUtilsUnitFinal};
    // A null second entry means the unit has no stop procedure; code that runs the stops has to
    // test for it.
    table[iusJ2000] = {IEJ2000UnitInit, nullptr};
    table[iusVect] = {IEVectUnitInit, IEVectUnitFinal};
    table[iusZazodEdIO] = {IEZazodEdIOUnitInit, IEZazodEdIOUnitFinal};
    table[iusProc] = {IEProcStart, IEProcStop};
    table[iusZazodEdView] = {IEZazodEdViewUnitInit, IEZazodEdViewUnitFinal};
    table[iusCCITT] = {IECCITTUnitInit, nullptr};
    table[iusTextControl] = {IETextControlUnitInit, IETextControlUnitFinal};
    table[iusWia] = {IEWiaUnitInit, IEWiaUnitFinal};
    table[iusPresetImages] = {IEPresetImagesStart, IEPresetImagesStop};
    table[iusClipIcon] = {RegisterIconClipboardFormat, UnregisterIconClipboardFormat};
}

} // namespace imaging

// A stand-in for one media library, for the loader's tests. It exports every name of one entry
// list of engine/FFEntries.h (STUB_ENTRIES), all bound to one routine that answers STUB_VERSION,
// so the library's version function reports that version. A name defined away on the command
// line (-Davcodec_open2=vantrel_stub_absent) is exported under the other name instead.
#include "engine/FFEntries.h"

extern "C" unsigned vantrel_stub_entry() {
    return STUB_VERSION;
}

#define STUB_EXPORT_NAME(name) asm(".globl " #name "\n.set " #name ", vantrel_stub_entry");
#define STUB_EXPORT(name) STUB_EXPORT_NAME(name)
STUB_ENTRIES(STUB_EXPORT)

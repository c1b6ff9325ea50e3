// Broken stand-ins for the zip and unzip libraries, for the tests of library loading: one zip
// library whose initialization refuses, and a pair that lacks its main entry points.
#include <cstdint>

#include "izip_api.h"

extern "C" {

#if defined(FAKE_IZIP_INIT_REFUSED)
IZIP_EXPORT int ZpInit(const IzZipCallbacks*) { return 0; }
IZIP_EXPORT int ZpSetOptions(const IzZipOptions*) { return 1; }
IZIP_EXPORT int ZpArchive(const IzArchiveCommand*) { return 0; }
#elif defined(FAKE_IZIP_ZIP_WITHOUT_ARCHIVE)
IZIP_EXPORT int ZpInit(const IzZipCallbacks*) { return 1; }
IZIP_EXPORT int ZpSetOptions(const IzZipOptions*) { return 1; }
#elif defined(FAKE_IZIP_UNZ_WITHOUT_ENTRY)
IZIP_EXPORT int Wiz_SingleEntryUnzipNot(void) { return 0; }
#endif

}  // extern "C"

// Listed among the exceptions, yet through the platform layer already: the list is reported.
#include "platform/file_io.h"

void Remove(const char* path) { vxfer::platform::RemoveFile(path); }

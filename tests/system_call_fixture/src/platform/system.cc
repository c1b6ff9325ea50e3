// The platform layer calls the system: nothing here is reported.
#include <fcntl.h>
#include <unistd.h>

void Remove(const char* path) { ::unlink(path); }
int Open(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

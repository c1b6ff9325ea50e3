// Listed among the exceptions: its call is not reported.
#include <unistd.h>

void Remove(const char* path) { ::unlink(path); }

// The server is a program of its own, outside src/: nothing here is reported.
#include <unistd.h>

void Close(int fd) { ::close(fd); }

// A layer below the platform calls the system too: reported.
#include <ctime>

void Local(const std::time_t* t, std::tm* tm) { localtime_r(t, tm); }

// VXFERCL: the file-transfer client. Everything happens in the entry of the core library.
#include "app/entry.h"

int main(int argc, char** argv) { return vxfer::RunProgram(argc, argv); }

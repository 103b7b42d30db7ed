// Program entry. The exit status is the start-up's result, so scripts can tell a refused
// option or a failed start from a normal end.
#include "program/program_entry.h"

int main(int argc, char** argv) { return InitInstance(argc, argv); }

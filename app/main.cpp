// Plenwick: the main window and the windows its commands open.
#include "app/program.h"

int main(int argc, char** argv) { return plenwick::program_main(argc, argv); }

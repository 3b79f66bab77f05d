// Entry point: hands the command line and the environment to the run sequence.
#include "driver/run.h"

extern char** environ;

int main(int argc, char** argv) { return orvik::run_program(argc, argv, environ); }

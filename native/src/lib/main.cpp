/*
 * Enters app::run with the process arguments and does nothing else itself.
 */
#include "lib/run.h"

int main(int argc, char** argv) { app::run(argc, argv); }

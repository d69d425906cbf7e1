/*
 * Hands the program's arguments to the session start-up and returns its status.
 */
#include "core/startup.h"

int main(int argc, char** argv) { return core::runMain(argc, argv); }

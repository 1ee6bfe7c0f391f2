/*
 * Passes the arguments to pemblo::Main::main, whose result becomes the exit code.
 */
#include "main/shell/Main.h"

int main(int argc, char** argv) { return pemblo::Main::main(argc, argv); }

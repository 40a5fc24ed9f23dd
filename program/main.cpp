/*
 * Hands the command line to Program_Main and returns its exit code.
 */
#include "program/program_main.h"

int main(int argc, char** argv) {
    return Program_Main(argc, argv);
}

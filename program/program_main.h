#pragma once
// The program's entry: the settings commands run without the receiver; everything else runs the
// receiver with its parts. main() only calls it, so a test's build of the program can set a
// seam first.
int Program_Main(int argc, char** argv);

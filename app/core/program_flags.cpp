#include "app/core/program_flags.h"

bool Exit_Requested = false;
bool Headless = false;
int Exit_Code = 0;

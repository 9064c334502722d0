/*
 * Gives the header's two extern strings their single definition, shared program-wide.
 */
#include "app/mStartedProgram.h"

std::string StartedProgramPath;
std::string StartedProgramParameters;

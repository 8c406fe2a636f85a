// Empty: format1 moved to base/base.h, and failures are Outcomes
// (base/outcome.h). Only src/syntax/parser.cpp still includes this file.
#pragma once

#include "base/base.h"

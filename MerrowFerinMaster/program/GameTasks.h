// The game's task table: the one place that knows every task of the program.
#pragma once

#include "frame/CTaskFactory.h"

// Filled on first use.
const CTaskFactory& GameTaskTable();

/*
 * Defines the pool-set name string declared in OrnPoolSetName.h.
 */
#include "OrnPoolSetName.h"

const char kOrnPoolSetName[] = "OrnBase";

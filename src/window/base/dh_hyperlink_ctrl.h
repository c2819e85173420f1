// See dh_transparent.h: the three transparent controls share one header.
#pragma once

#include "window/base/dh_transparent.h"

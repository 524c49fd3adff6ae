// Bars and pages: tool bars, status bars, progress and track bars, up-down buttons, page controls.
#pragma once

#include "Controls.h"

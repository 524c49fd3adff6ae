// The common controls of the class library: lists and trees, bars and pages. One unit for the
// programs, kept in two headers so that each family reads on its own.
#pragma once

#include "ComCtrlsViews.h"
#include "ComCtrlsBars.h"
#include "ComCtrlsAnimate.h"

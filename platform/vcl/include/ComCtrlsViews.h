// Lists and trees: TListView and TTreeView over the window layer's views.
#pragma once

#include "Controls.h"

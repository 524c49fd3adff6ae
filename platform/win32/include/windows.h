// The umbrella that the system's code includes, as on Windows.
#pragma once

#include "winbase.h"
#include "windef.h"
#include "winerror.h"
#include "shellapi.h"
#include "winreg.h"
#include "winuser.h"
#include "wingdi.h"

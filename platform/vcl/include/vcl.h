// The class library of the VCL programs: one include for the units they use. No Qt here.
#pragma once

#include "CGauges.h"
#include "Classes.h"
#include "ComCtrls.h"
#include "Controls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "IniFiles.h"
#include "Registry.h"
#include "Graphics.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "ActnList.h"
#include "Menus.h"
#include "TypInfo.h"

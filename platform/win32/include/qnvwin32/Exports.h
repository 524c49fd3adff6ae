// Exports by ordinal. ELF has no ordinals, so a library that Windows code reaches by ordinal
// (GetProcAddress with MAKEINTRESOURCE(n), or a name that is the number itself) lists its
// ordinals in a table under this one name:
//
//   QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
//       {1, "SkinStart"}, {2, "SkinStop"}, {0, NULL}};
#pragma once

#include "windef.h"

typedef struct QnvOrdinalExport {
  WORD ordinal; // 0 ends the table
  const char* name;
} QnvOrdinalExport;

#define QNV_ORDINAL_TABLE "QnvOrdinalExports"

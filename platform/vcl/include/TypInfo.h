// Properties by name, as the class library's run-time type information offers them: the string,
// ordinal and object properties of the class library's components and of the items of its
// collections (a list view's Columns, a status bar's Panels), from a table of our own. Names are
// found without regard to ASCII case; a class's own entry hides its ancestors'.
#pragma once

#include <cstdint>
#include <functional>

#include "Classes.h"

namespace vcl {

class EPropertyError : public Exception {
public:
  using Exception::Exception;
};

enum class TTypeKind { tkInteger, tkEnumeration, tkLString, tkClass };

struct TPropInfo {
  String Name;
  TTypeKind Kind = TTypeKind::tkInteger;
  std::function<String(TObject*)> GetStr;
  std::function<void(TObject*, const String&)> SetStr;
  std::function<std::int64_t(TObject*)> GetOrd;
  std::function<void(TObject*, std::int64_t)> SetOrd; // empty: read only
  std::function<TObject*(TObject*)> GetObj;
};

// nullptr when the instance has no property of that name.
const TPropInfo* GetPropInfo(TObject* Instance, const String& PropName);

// EPropertyError for a property the instance does not have or of another kind.
String GetStrProp(TObject* Instance, const String& PropName);
void SetStrProp(TObject* Instance, const String& PropName, const String& Value);
// Booleans are 0 and 1, enumerations their position.
std::int64_t GetOrdProp(TObject* Instance, const String& PropName);
void SetOrdProp(TObject* Instance, const String& PropName, std::int64_t Value);
TObject* GetObjectProp(TObject* Instance, const String& PropName);

// A collection's items (the object of a property such as Columns): -1 for an object that is no
// collection; nullptr for an index outside the items.
int GetCollectionCount(TObject* Collection);
TObject* GetCollectionItem(TObject* Collection, int Index);

} // namespace vcl

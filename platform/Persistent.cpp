/*
 * Assignment passes from target to source, then back to the target's AssignError, which throws,
 * unless an override does the copying.
 */
#include "platform/Persistent.h"
void TPersistent::AssignTo(TPersistent& Dest) const {
  Dest.AssignError(this);
}
void TPersistent::DefineProperties(TFiler*) {}
void TPersistent::Assign(const TPersistent* Source) {
  // AssignError throws, so the dereference below never sees null.
  if (!Source) AssignError(nullptr);
  Source->AssignTo(*this);
}
void TPersistent::AssignError(const TPersistent* Source) const {
  std::string from = Source ? std::string(Source->ClassName()) : "nil";
  throw EConvertError("Cannot assign a " + from + " to a " + std::string(ClassName()));
}

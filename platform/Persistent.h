#pragma once
// The persistent-object base of the class library and its conversion error.
//
// Only the copy protocol is modelled: `Dest.Assign(Source)` asks the source to copy itself
// with `Source.AssignTo(Dest)`. A class that cannot copy into the given target lets the
// inherited `AssignTo` run, which throws `EConvertError`.

#include <stdexcept>
#include <string>
#include <string_view>

class TFiler;  // streaming is not modelled; DefineProperties keeps its slot only

// "Cannot assign a <source class> to a <target class>"; "nil" names a missing source.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  // The class name as the system spells it (never a compiler-mangled name).
  virtual std::string_view ClassName() const { return "TPersistent"; }

  // Virtual slots in the order of the class library: AssignTo, DefineProperties, Assign.
 protected:
  // Copies this object into Dest. The base version throws EConvertError naming both classes.
  virtual void AssignTo(TPersistent& Dest) const;
  virtual void DefineProperties(TFiler* Filer);

 public:
  // Source == nullptr throws EConvertError "Cannot assign a nil to a <ClassName()>";
  // otherwise calls Source->AssignTo(*this). Whatever AssignTo throws passes unchanged.
  virtual void Assign(const TPersistent* Source);

 protected:
  // Throws the conversion error for copying Source (nullptr: "nil") into this object.
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

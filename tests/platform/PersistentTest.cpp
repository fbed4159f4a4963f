/*
 * Checks that Assign, when no class overrides the copying, throws an EConvertError naming the
 * source's class first and the target's second, with "nil" for a null source. FAIL catches an
 * Assign that returns quietly.
 */
#include "platform/Persistent.h"

#include <gtest/gtest.h>

namespace {

class TThing : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TThing"; }
};

TEST(Persistent, CopyingWithoutAnOverrideNamesBothClasses) {
  TThing source;
  TPersistent target;
  try {
    target.Assign(&source);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TThing to a TPersistent");
  }
}

TEST(Persistent, CopyingFromNothingNamesNil) {
  TThing target;
  try {
    target.Assign(nullptr);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TThing");
  }
}

}  // namespace

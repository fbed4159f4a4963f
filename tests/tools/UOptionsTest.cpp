// The option reader of tarvexctl on its own: which argument is an option, an operand or a
// value, what is reported and in which order. Each row's handlers write what they were given
// into a trace, so a row states the whole reading as text.

#include "tools/tarvexctl/UOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The first text reports an unknown argument, the second an option whose value is missing; the
// argument takes the place of {}. With true as the last field, "--" turns what follows into
// operands.
constexpr TSyntax kOptionSyntax{"unknown option '{}'", "option '{}' needs a value", true};
// With false, "--" has no special meaning and is itself reported as unknown. The different wording
// shows that the messages come from the syntax and not from the parser.
constexpr TSyntax kArgumentSyntax{"unknown argument '{}'", "'{}' wants a value", false};

struct TReading {
  // Empty when the command should go on, 0 after help and 2 after a usage error.
  std::optional<int> Status;
  std::string Trace;  // what the handlers were given, in order
  std::string Out;
  std::string Err;
};

// A command "try" with a flag, two value options (one with a text of its own when its value is
// missing, one that rejects "bad") and, when Operands, operands.
TReading Read(const TSyntax& Syntax, bool Operands, const TArgs& Args) {
  // The handlers below hold a reference to r, so it is declared before the parser and outlives it.
  TReading r;
  TOptionParser parser("try", "Usage: tarvexctl try\n", Syntax);
  // Each handler ends its entry with a semicolon, which keeps an empty value visible: --name=
  // leaves "name=;".
  parser.Flag("--flag", [&r] { r.Trace += "flag;"; })
      .Value("--name", [&r](const std::string& V) { r.Trace += "name=" + V + ";"; })
      .Value(
          "--count",
          [&r](const std::string& V) {
            // Thrown before the trace is extended, so a rejected value leaves no entry. The parser
            // turns the exception into the text after "tarvexctl try: " and status 2.
            if (V == "bad") throw EUsage("count '" + V + "' is not a count");
            r.Trace += "count=" + V + ";";
          },
          "--count needs a number");
  // Without this handler a plain argument is an error: "x" gives "unknown argument 'x'".
  if (Operands) parser.Operands([&r](const std::string& V) { r.Trace += "operand=" + V + ";"; });
  // Capture starts right before Parse and must end before the next row, because GoogleTest allows
  // one capture of a stream at a time.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.Status = parser.Parse(Args);
  r.Out = testing::internal::GetCapturedStdout();
  r.Err = testing::internal::GetCapturedStderr();
  return r;
}

// The second line of a usage error of "try"; rows append it to the message they expect.
const std::string kHint = "Run 'tarvexctl try --help' for usage.\n";

struct TRow {
  const char* Name;
  // Refers to one of the two namespace-scope constants above, so it stays valid for the life of
  // the row.
  const TSyntax& Syntax;
  bool Operands;
  TArgs Args;
  std::optional<int> Status;
  // Parsing stops at the first problem or at help, so this also shows how far it got: {"a",
  // "--nope", "b"} leaves "operand=a;" and b is not handed over.
  std::string Trace;
  std::string Out;
  std::string Err;
};

// A value option takes the next argument whatever it looks like, so --name --flag gives the value
// "--flag" and the flag's handler does not run. The = form splits at the first =, so --name=a=b
// gives "a=b". Between help and a problem, the one that comes first ends the parse.
TEST(OptionParser, ReadsArgumentsInOrder) {
  const std::vector<TRow> rows = {
      // What counts as an operand.
      {"nothing", kOptionSyntax, true, {}, std::nullopt, "", "", ""},
      {"operands",
       kOptionSyntax,
       true,
       {"a", "-", "", "b c"},
       std::nullopt,
       "operand=a;operand=-;operand=;operand=b c;",
       "",
       ""},
      {"options between operands",
       kOptionSyntax,
       true,
       {"a", "--flag", "b", "--flag"},
       std::nullopt,
       "operand=a;flag;operand=b;flag;",
       "",
       ""},
      {"after --",
       kOptionSyntax,
       true,
       {"--flag", "--", "--flag", "--", "-x"},
       std::nullopt,
       "flag;operand=--flag;operand=--;operand=-x;",
       "",
       ""},

      // Values.
      {"value in the next argument",
       kOptionSyntax,
       true,
       {"--name", "x", "--name", "--flag", "--name", "-", "--name", ""},
       std::nullopt,
       "name=x;name=--flag;name=-;name=;",
       "",
       ""},
      {"value after =",
       kOptionSyntax,
       true,
       {"--name=x", "--name=", "--name=a=b", "--count=7"},
       std::nullopt,
       "name=x;name=;name=a=b;count=7;",
       "",
       ""},
      {"missing value",
       kOptionSyntax,
       true,
       {"--flag", "--name"},
       2,
       "flag;",
       "",
       "tarvexctl try: option '--name' needs a value\n" + kHint},
      {"missing value with its own text",
       kOptionSyntax,
       true,
       {"--count"},
       2,
       "",
       "",
       "tarvexctl try: --count needs a number\n" + kHint},
      {"value rejected by its handler",
       kOptionSyntax,
       true,
       {"--count", "bad", "--flag"},
       2,
       "",
       "",
       "tarvexctl try: count 'bad' is not a count\n" + kHint},

      // Unknown options: the whole argument is named.
      {"unknown long option",
       kOptionSyntax,
       true,
       {"a", "--nope", "b"},
       2,
       "operand=a;",
       "",
       "tarvexctl try: unknown option '--nope'\n" + kHint},
      {"unknown short option",
       kOptionSyntax,
       true,
       {"-x"},
       2,
       "",
       "",
       "tarvexctl try: unknown option '-x'\n" + kHint},
      {"short options are not bundled",
       kOptionSyntax,
       true,
       {"-hx"},
       2,
       "",
       "",
       "tarvexctl try: unknown option '-hx'\n" + kHint},
      {"a flag takes no value",
       kOptionSyntax,
       true,
       {"--flag=1"},
       2,
       "",
       "",
       "tarvexctl try: unknown option '--flag=1'\n" + kHint},
      {"= only after a long option",
       kOptionSyntax,
       true,
       {"-name=x"},
       2,
       "",
       "",
       "tarvexctl try: unknown option '-name=x'\n" + kHint},
      {"a prefix is not the option",
       kOptionSyntax,
       true,
       {"--nam", "x"},
       2,
       "",
       "",
       "tarvexctl try: unknown option '--nam'\n" + kHint},

      // Help, and which comes first.
      {"help", kOptionSyntax, true, {"--help"}, 0, "", "Usage: tarvexctl try\n", ""},
      {"short help", kOptionSyntax, true, {"-h"}, 0, "", "Usage: tarvexctl try\n", ""},
      {"help before a problem",
       kOptionSyntax,
       true,
       {"--flag", "--help", "--nope"},
       0,
       "flag;",
       "Usage: tarvexctl try\n",
       ""},
      {"a problem before help",
       kOptionSyntax,
       true,
       {"--nope", "--help"},
       2,
       "",
       "",
       "tarvexctl try: unknown option '--nope'\n" + kHint},
      {"a rejected value before help",
       kOptionSyntax,
       true,
       {"--count", "bad", "-h"},
       2,
       "",
       "",
       "tarvexctl try: count 'bad' is not a count\n" + kHint},
      {"help as a value is a value",
       kOptionSyntax,
       true,
       {"--name", "--help"},
       std::nullopt,
       "name=--help;",
       "",
       ""},
      {"help as an operand",
       kOptionSyntax,
       true,
       {"--", "--help"},
       std::nullopt,
       "operand=--help;",
       "",
       ""},

      // A syntax without operands and without "--".
      {"operand where none is taken",
       kArgumentSyntax,
       false,
       {"--flag", "x"},
       2,
       "flag;",
       "",
       "tarvexctl try: unknown argument 'x'\n" + kHint},
      {"- where no operand is taken",
       kArgumentSyntax,
       false,
       {"-"},
       2,
       "",
       "",
       "tarvexctl try: unknown argument '-'\n" + kHint},
      {"-- that ends nothing",
       kArgumentSyntax,
       false,
       {"--"},
       2,
       "",
       "",
       "tarvexctl try: unknown argument '--'\n" + kHint},
      {"missing value in that syntax",
       kArgumentSyntax,
       false,
       {"--name"},
       2,
       "",
       "",
       "tarvexctl try: '--name' wants a value\n" + kHint},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const TReading r = Read(row.Syntax, row.Operands, row.Args);
    EXPECT_EQ(r.Status, row.Status);
    EXPECT_EQ(r.Trace, row.Trace);
    EXPECT_EQ(r.Out, row.Out);
    EXPECT_EQ(r.Err, row.Err);
  }
}

// UsageError writes the message and the hint itself and returns 2, so a command can return its
// result directly as the exit status.
TEST(OptionParser, UsageErrorOfACommand) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(UsageError("clear-all", "wrong number of arguments"), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarvexctl clear-all: wrong number of arguments\n"
            "Run 'tarvexctl clear-all --help' for usage.\n");
}

// ParseCount takes decimal digits and nothing else: no sign, blank, point or 0x. Leading zeros are
// allowed, so "007" is 7. The limit of nine digits keeps the result inside a 32-bit int. The
// --window error in CmdClient.cpp names the same limit, so the two must change together.
TEST(OptionParser, Counts) {
  struct Row {
    const char* Text;
    // The smallest count accepted, itself included: "0" is 0 with Min 0 and rejected with Min 1.
    int Min;
    std::optional<int> Count;
  };
  const Row rows[] = {
      {"0", 0, 0},
      {"0", 1, std::nullopt},
      {"1", 1, 1},
      {"007", 0, 7},
      {"999999999", 0, 999999999},
      {"1000000000", 0, std::nullopt},  // more than 9 digits
      {"", 0, std::nullopt},
      {"-1", 0, std::nullopt},
      {"+1", 0, std::nullopt},
      {" 1", 0, std::nullopt},
      {"1 ", 0, std::nullopt},
      {"0x10", 0, std::nullopt},
      {"1.5", 0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(ParseCount(row.Text, row.Min), row.Count);
  }
}

// FillIn puts the argument in place of {} and returns a text without {} unchanged. What it inserts
// is not searched again, or an argument such as "--{}" would be filled into itself.
TEST(OptionParser, FillIn) {
  EXPECT_EQ(FillIn("bad option '{}'", "--x"), "bad option '--x'");
  EXPECT_EQ(FillIn("no placeholder", "--x"), "no placeholder");
  // An argument that holds the placeholder itself is named as it is.
  EXPECT_EQ(FillIn("unknown option '{}'", "--{}"), "unknown option '--{}'");
}

}  // namespace

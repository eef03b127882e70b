// The handlers' view of their operands, and the command table's test seam.
#include <gtest/gtest.h>

#include <cstdint>

#include "command_fixture.h"
#include "platform/messagebox.h"

namespace kiru {
namespace {

using test::Operands;

// Reads past the count, below 0, and of the wrong kind: an integer read
// past the count gives its fallback, one of a text gives 0 (the fallback is
// only for an operand that was not given), a text read of anything but a
// text gives "".
TEST(OperandListTest, ReadsPastTheCountOrOfTheWrongKind) {
  Operands given = Operands().Int(7).Text("bg.png").Unbound(kItemFlagArrayName);
  const OperandList args(given.Count(), given.Data());
  struct Case {
    int32_t index;
    bool given;
    int32_t integer;       // Int(index)
    int32_t withFallback;  // Int(index, -5)
    const char* text;
  };
  const Case cases[] = {
      {0, true, 7, 7, ""},        // an integer
      {1, true, 0, 0, "bg.png"},  // a text where an integer is asked
      {2, true, 0, 0, ""},        // "Flag" without an index, bound to nothing
      {3, false, 0, -5, ""},      // one past the count
      {kOperandMax, false, 0, -5, ""},
      {-1, false, 0, -5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(args.Has(c.index), c.given);
    EXPECT_EQ(args.Int(c.index), c.integer);
    EXPECT_EQ(args.Int(c.index, -5), c.withFallback);
    EXPECT_STREQ(args.Text(c.index), c.text);
    if (!c.given) {
      EXPECT_FALSE(args.At(c.index).IsInt());
      EXPECT_FALSE(args.At(c.index).IsText());
    }
  }
  EXPECT_EQ(args.Count(), 3);
  EXPECT_TRUE(args.CountIn({1, 3}));
  EXPECT_FALSE(args.CountIn({2, 4}));
  // No array, or a count below 0, is no operand at all.
  EXPECT_EQ(OperandList(2, nullptr).Count(), 0);
  EXPECT_EQ(OperandList(-1, given.Data()).Int(0, 9), 9);
}

TEST(OperandListTest, UnsupportedCountBox) {
  MessageBoxRecordsTake();
  Operands given = Operands().Int(1).Int(2).Int(3);
  OperandList(given.Count(), given.Data()).CountUnsupportedShow("AreaSetSkip");
  const auto boxes = MessageBoxRecordsTake();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "error");
  EXPECT_EQ(boxes[0].text, "Command parameter counts no support\n\nCommand         :AreaSetSkip()\nparameter counts:3");
  EXPECT_EQ(boxes[0].flags & (MB_TYPEMASK | MB_ICONMASK), MB_OK | MB_ICONWARNING);
}

ScriptResult Replacement(ScriptEngine&, int32_t, const Operand*) { return ScriptValue::Int(1); }

// A test's handler runs for the row while it is set; the table itself never
// changes, and restoring the row brings back the table's own entry.
TEST(CommandTableTest, AnOverrideLeavesTheTableAsItIs) {
  const int32_t row = CommandFind("Wait");
  ASSERT_GE(row, 0);
  const CommandEntry& own = CommandTable()[row];
  const CommandHandler ownHandler = own.handler;

  const CommandEntry previous = CommandHandlerOverride("Wait", Replacement, true);
  EXPECT_EQ(previous.handler, ownHandler);
  const CommandEntry& running = CommandRow(row);
  EXPECT_EQ(running.handler, Replacement);
  EXPECT_TRUE(running.repeatsText);
  EXPECT_STREQ(running.name, "Wait");
  EXPECT_EQ(running.interrupt, own.interrupt);
  EXPECT_EQ(own.handler, ownHandler);

  CommandHandlerOverride("Wait", previous.handler, previous.repeatsText);
  EXPECT_EQ(&CommandRow(row), &own);

  EXPECT_STREQ(CommandHandlerOverride("NoSuchCommand", Replacement).name, "");
  EXPECT_EQ(&CommandRow(-1), &CommandTerminator());
  EXPECT_EQ(&CommandRow(kCommandCount), &CommandTerminator());
}

}  // namespace
}  // namespace kiru

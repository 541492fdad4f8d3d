// The action elements as the game program links them: every name of the
// scene-facing families built so far is registered in the factory table
// (the framework's objects reach the program through its OBJECT library).
#include <gtest/gtest.h>

#include <string>

#include "framework/actions/action.h"
#include "tests/framework/actions/actions/elementnames.h"

namespace orvel {
namespace {

TEST(GameActionTable, RegistersTheFamilies) {
    const ActionFactoryMap& table = ActionFactoryTable();
    size_t registered = 0;
    for (std::string_view name : test::kBuiltElementNames) {
        EXPECT_EQ(table.count(name), 1u) << name;
        registered += table.count(name);
    }
    EXPECT_EQ(registered, test::kBuiltElementNames.size());
    // Of the neighbouring families' names, those registered already are counted too.
    size_t pending = 0;
    for (std::string_view name : test::kPendingElementNames) pending += table.count(name);
    EXPECT_LE(pending, test::kPendingElementNames.size());
    EXPECT_GE(table.size(), registered + pending);
}

}  // namespace
}  // namespace orvel

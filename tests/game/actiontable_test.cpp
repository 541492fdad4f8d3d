// The action elements as the game program links them: every name of the
// scene-facing families is registered in the factory table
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
    for (std::string_view name : test::kElementNames) {
        EXPECT_EQ(table.count(name), 1u) << name;
        registered += table.count(name);
    }
    EXPECT_EQ(registered, 70u);
}

}  // namespace
}  // namespace orvel

// The game-state store: values, "++", "mute", the queries, the Lua functions,
// and the handler list that exists before the store does.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "engine/app/script.h"
#include "engine/sound/soundmanager.h"
#include "engine/app/windowscript.h"
#include "engine/online/gamestate.h"
#include "tests/engine/app/nullapp.h"

namespace CV50 {
namespace {

// Consumes the keys it is given; answers its queries as set.
struct TTaker : TGameStateHandler {
    // Keys on this list get true from OnSetState(), which marks the key as consumed. An empty list
    // consumes nothing, so such a handler only watches.
    std::vector<std::string> keys;
    // Borrowed from the test and not owned: the vector has to live as long as keys are still being
    // set. With null nothing is recorded.
    std::vector<std::string>* seen = nullptr;
    bool mute = false;
    bool OnSetState(const TString& key, const TString& value) override {
        // Recording comes before the search through the keys, so a consumed key and one that is
        // passed on both leave a "key=value" entry.
        if (seen != nullptr) seen->push_back(std::string(key.View()) + "=" + std::string(value.View()));
        for (const std::string& k : keys)
            if (k == key.View()) return true;
        return false;
    }
    bool QueryMuteGame() override { return mute; }
};

// Start() is a helper the tests call themselves and not part of SetUp(), so that a test can first
// act while no application exists.
class GameStateTest : public TNullAppTest {
protected:
    GameStateTest() : TNullAppTest("hv_gamestate_") {}
    void Start() {
        StartApplication();
        // Volume() and the mute tests reach the manager through Instance(), so it is made here,
        // before a test touches the volume.
        new TSoundManager();  // deleted by the application, as at engine shutdown
        store_ = TGameState::GetInstance();
        // A failed ASSERT returns from Start() alone, not from the test that called it.
        ASSERT_NE(store_, nullptr);
    }
    // The std::string is a copy, so the result stays valid after the temporary TString it was read
    // from is gone.
    std::string Get(const char* key) { return std::string(store_->GetState(TString(key)).View()); }
    float Volume() { return TSoundManager::Instance()->GetVolume(-1); }

    // Not deleted by the fixture. After TGameState::Destroy() it has to be fetched again with
    // GetInstance().
    TGameState* store_ = nullptr;
};

TEST_F(GameStateTest, HandlersCanBeAddedBeforeTheStoreExists) {
    // The test means nothing once an application exists, so this is asserted before the handlers
    // are added.
    ASSERT_EQ(GetApplication(), nullptr);
    EXPECT_EQ(TGameState::GetInstance(), nullptr);
    auto* early = new TTaker();
    early->keys = {"taken"};
    TGameState::AddHandler(early);
    TGameState::AddHandler(early);  // listed once: deleting it twice would crash at Destroy
    TGameState::AddHandler(nullptr);
    EXPECT_EQ(TGameState::GetHandlers().size(), 1u);
    Start();
    std::vector<std::string> seen;
    early->seen = &seen;
    store_->SetState(TString("taken"), TString("1"));
    // A single entry also shows that the second AddHandler() call did not make the store ask the
    // handler twice.
    EXPECT_EQ(seen, std::vector<std::string>{"taken=1"});
    EXPECT_EQ(Get("taken"), "1");  // stored before the handlers are asked
}

TEST_F(GameStateTest, PlusPlusCountsUpTheKeyAfterIt) {
    Start();
    // Leading digits count and the rest is dropped: "12abc" is read as 12 and gives 13, while
    // "abc" is read as 0 and gives 1. The largest int stays where it is instead of wrapping round
    // to a negative number.
    const struct {
        const char* before;  // null: the key is absent
        const char* after;
    } cases[] = {{nullptr, "1"}, {"3", "4"}, {"abc", "1"}, {"12abc", "13"}, {"-5", "-4"}, {"2147483647", "2147483647"}};
    for (const auto& c : cases) {
        // Each case needs an empty store, or the count left by the case before would stand in for
        // an absent key.
        TGameState::Destroy();
        store_ = TGameState::GetInstance();
        if (c.before != nullptr) store_->SetState(TString("count"), TString(c.before));
        store_->SetState(TString("++count"), TString("99"));  // the value given is ignored
        EXPECT_EQ(Get("count"), c.after) << (c.before ? c.before : "(absent)");
    }
    // The store is the one from the last case, which holds "count" alone, so the empty key starts
    // absent and goes to 1.
    store_->SetState(TString("++"), TString("x"));
    EXPECT_EQ(Get(""), "1");  // "++" alone counts the empty key
}

// The remembered volume is 0.6, taken at the change from "0" to "1". Taking it again at "2" would
// remember 0.3 and the last check would fail.
TEST_F(GameStateTest, MuteRemembersTheVolumeFromBeforeTheFirstMute) {
    Start();
    TSoundManager::Instance()->SetMasterVolume(0.6f);
    store_->SetState(TString("mute"), TString("0"));  // not muted: nothing changes
    EXPECT_FLOAT_EQ(Volume(), 0.6f);
    store_->SetState(TString("mute"), TString("1"));
    EXPECT_FLOAT_EQ(Volume(), 0.0f);
    TSoundManager::Instance()->SetMasterVolume(0.3f);  // the game moves the slider meanwhile
    store_->SetState(TString("mute"), TString("2"));   // already muted: nothing remembered again
    EXPECT_FLOAT_EQ(Volume(), 0.3f);
    store_->SetState(TString("mute"), TString("0"));
    EXPECT_FLOAT_EQ(Volume(), 0.6f);
    EXPECT_FALSE(store_->QueryMuteGame());
}

// Setting a key stores the value first and asks the handlers next. A handler that consumes "mute"
// keeps the store from touching the volume, but the stored value is there for QueryMuteGame().
TEST_F(GameStateTest, AConsumedMuteLeavesTheVolumeButStillMutesTheGame) {
    Start();
    auto* taker = new TTaker();
    taker->keys = {"mute"};
    TGameState::AddHandler(taker);
    TSoundManager::Instance()->SetMasterVolume(0.8f);
    store_->SetState(TString("mute"), TString("1"));
    EXPECT_FLOAT_EQ(Volume(), 0.8f);
    EXPECT_TRUE(store_->QueryMuteGame());  // the stored value answers when no handler says true
    store_->SetState(TString("mute"), TString("0"));
    EXPECT_FALSE(store_->QueryMuteGame());
    // The stored "mute" is "0" at this point, so the true answer can come from the handler alone.
    taker->mute = true;
    EXPECT_TRUE(store_->QueryMuteGame());
}

// The handlers form a chain in the order they were added, each given the result of the one before:
// "x" becomes "xa" and then "xab".
TEST_F(GameStateTest, GetStatePassesThroughEveryHandler) {
    struct TAppender : TGameStateHandler {
        const char* suffix;
        explicit TAppender(const char* s) : suffix(s) {}
        bool OnSetState(const TString&, const TString&) override { return false; }
        TString OnGetState(const TString& key, const TString& value) override {
            return key.View() == "v" ? TString((std::string(value.View()) + suffix).c_str()) : value;
        }
    };
    Start();
    TGameState::AddHandler(new TAppender("a"));
    TGameState::AddHandler(new TAppender("b"));
    store_->SetState(TString("v"), TString("x"));
    EXPECT_EQ(Get("v"), "xab");
    // An absent key reads as empty text, and both handlers hand it on unchanged.
    EXPECT_EQ(Get("w"), "");
}

TEST_F(GameStateTest, DestroyShutsDownThenDeletesEveryHandler) {
    // Static because the member functions of a local class cannot use the automatic variables of
    // the function around it.
    static std::vector<std::string> events;
    struct TTracked : TGameStateHandler {
        std::string name;
        explicit TTracked(std::string n) : name(std::move(n)) {}
        ~TTracked() override { events.push_back("delete " + name); }
        bool OnSetState(const TString&, const TString&) override { return false; }
        void Shutdown() override {
            TGameStateHandler::Shutdown();
            events.push_back("shutdown " + name);
        }
    };
    // The vector outlives the test body, so a repeated run in the same process would still find
    // the old events.
    events.clear();
    Start();
    TGameState::AddHandler(new TTracked("a"));
    TGameState::AddHandler(new TTracked("b"));
    TGameState::Destroy();
    // Both shutdowns come before the first delete, so a handler that is shutting down can still
    // reach the others.
    EXPECT_EQ(events, (std::vector<std::string>{"shutdown a", "shutdown b", "delete a", "delete b"}));
    EXPECT_TRUE(TGameState::GetHandlers().empty());
}

TEST_F(GameStateTest, TheFiveLuaFunctionsReachTheStore) {
    Start();
    // With no keys and mute false this handler changes no answer, so the results below come from
    // the stored values.
    auto* taker = new TTaker();
    TGameState::AddHandler(taker);
    lua_State* L = manager_->GetScript()->GetMainState();
    ASSERT_NE(L, nullptr);
    // luaL_dostring gives 0 on success. On failure the error message is on top of the stack, where
    // the streamed lua_tostring picks it up.
    ASSERT_EQ(luaL_dostring(L,
                            "_SetState('level', 7) _SetState('++level', 'x')\n"
                            "level = GetState('level')\n"
                            "mute0, restart, menu = QueryMuteGame(), QueryRestartMode(), QueryJumpToMenu()\n"
                            "_SetState('mute', 1) mute1 = QueryMuteGame()"),
              0)
        << lua_tostring(L, -1);
    auto global = [L](const char* name) {
        lua_getglobal(L, name);
        // Booleans need their own branch because lua_tostring returns null for them. The text is
        // copied before the pop, since Lua guarantees the pointer only while the value is on the
        // stack.
        std::string value = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    };
    // 7 was set from Lua as a number and "++level" counted it up to 8; the 'x' given with it plays
    // no part.
    EXPECT_EQ(global("level"), "8");
    EXPECT_EQ(global("mute0"), "false");
    EXPECT_EQ(global("restart"), "false");
    EXPECT_EQ(global("menu"), "false");
    EXPECT_EQ(global("mute1"), "true");
    EXPECT_EQ(Get("level"), "8");
}

}  // namespace
}  // namespace CV50

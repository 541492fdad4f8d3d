// Typed events, their two dispatch policies and the deferred dispatcher.
#include "framework/core/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/core/frameworkstate.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"
#include "logcapture.h"

namespace orvel {
namespace {

// Each test takes record types of its own, so every handler table starts empty.
template <int N, typename P = Dispatcher>
struct Word {
    using Policy = P;
    // The default value lets the templated helpers below write `A()` for a record whose number
    // does not matter.
    explicit Word(int v = 0) : value(v) {}
    int value;
};
// Differs from `Word<N>` in type as well as policy, so the two have separate handler tables and
// separate ids even for the same N.
template <int N>
using SafeWord = Word<N, SafeDispatcher>;

// Counts destructions through a pointer to the test's own integer, which must outlive each object
// made with it.
struct Counted {
    explicit Counted(int* deletes) : deletes_(deletes) {}
    ~Counted() { ++*deletes_; }
    int* deletes_;
};

// A record that owns resources: a text and a strong shared link.
struct Heavy {
    using Policy = Dispatcher;
    Heavy(int i, const CV50::TString& t, const SharedPtr<Counted>& o) : index(i), text(t), object(o) {}
    int index;
    CV50::TString text;
    SharedPtr<Counted> object;
};

// A tracked target with nothing of its own, so that a `WeakHandle` can be pointed at it.
struct Probe : Tracked {};
struct Weak {
    using Policy = SafeDispatcher;
    explicit Weak(Probe* p) : probe(p) {}
    WeakHandle<Probe> probe;
};

class EventQueue : public testing::Test {
protected:
    // The dispatcher is one shared instance, so the exit flag and any queued records are cleared
    // here and again in `TearDown`. Handler tables are not touched, which is why each connection
    // or id has to be released by its own test.
    void SetUp() override {
        SetFrameworkExiting(false);
        Dispatcher::Instance().DropAll();
    }
    void TearDown() override {
        Dispatcher::Instance().DropAll();
        SetFrameworkExiting(false);
    }
    static void Dispatch() { Dispatcher::Instance().ProcessQueue(); }
};

TEST_F(EventQueue, PostsArriveInPostingOrderToTheHandlersCurrentAtDelivery) {
    using E = Event<Word<1>>;
    std::vector<std::string> calls;
    auto early = EventConnection::Connect<Word<1>>(
        [&](const Word<1>& w) { calls.push_back("early " + std::to_string(w.value)); });
    auto gone = EventConnection::Connect<Word<1>>(
        [&](const Word<1>& w) { calls.push_back("gone " + std::to_string(w.value)); });
    E::Post(Word<1>(1));
    E::Post(Word<1>(2));
    // Disconnecting after both posts but before the dispatch shows that a post does not record its
    // handlers: this one gets neither record, while `late`, connected below, gets both.
    gone.Disconnect();
    auto late = EventConnection::Connect<Word<1>>(
        [&](const Word<1>& w) { calls.push_back("late " + std::to_string(w.value)); });
    EXPECT_TRUE(calls.empty());
    Dispatch();
    // Delivery goes record by record, and within a record in subscription order: both handlers see
    // 1 before either sees 2.
    EXPECT_EQ(calls, (std::vector<std::string>{"early 1", "late 1", "early 2", "late 2"}));
    Dispatch();  // delivered once only
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(EventQueue, AnEmptyDispatchDoesNotSwap) {
    Dispatcher& d = Dispatcher::Instance();
    // Posts go to one of two queues. A dispatch with nothing pending must leave this value alone,
    // while the one that delivers 7 below must change it.
    int side = d.WriteSide();
    Dispatch();
    EXPECT_EQ(d.WriteSide(), side);
    int got = 0;
    auto c = EventConnection::Connect<Word<2>>([&](const Word<2>& w) { got = w.value; });
    Event<Word<2>>::Post(Word<2>(7));
    EXPECT_EQ(d.PendingCount(), 1u);
    Dispatch();
    EXPECT_EQ(got, 7);
    EXPECT_NE(d.WriteSide(), side);
}

TEST_F(EventQueue, APostFromAHandlerRunsInTheNextDispatch) {
    using E = Event<Word<3>>;
    std::vector<int> seen;
    auto c = EventConnection::Connect<Word<3>>([&](const Word<3>& w) {
        seen.push_back(w.value);
        // The post made while 1 is being delivered waits on the other queue, so each dispatch
        // delivers just one value: 1, then 2, then 3.
        if (w.value < 3) E::Post(Word<3>(w.value + 1));
    });
    E::Post(Word<3>(1));
    for (size_t pass = 1; pass <= 4; ++pass) {
        Dispatch();
        // The fourth pass finds nothing queued because the handler stops posting at 3, so the size
        // stays at min(4, 3) = 3.
        EXPECT_EQ(seen.size(), std::min<size_t>(pass, 3)) << "pass " << pass;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventQueue, ADispatchFromAHandlerIsRefusedAndLeavesTheQueueIntact) {
    LogCapture log;
    using E = Event<Word<9>>;
    std::vector<int> seen;
    // While 1 is delivered, 3 is posted and a nested dispatch is tried. The refusal lets the outer
    // pass go on to 2, and 3 stays queued for the next outer dispatch.
    auto c = EventConnection::Connect<Word<9>>([&](const Word<9>& w) {
        seen.push_back(w.value);
        if (w.value == 1) {
            E::Post(Word<9>(3));
            Dispatch();  // would swap back onto the queue being run
        }
    });
    E::Post(Word<9>(1));
    E::Post(Word<9>(2));
    Dispatch();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    Dispatch();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.Count("Warning:"), 1);
}

TEST_F(EventQueue, FirstIdIsOneAndIdsAreNeverReused) {
    // Subscribes a and b, frees b, then subscribes c. Getting 1, 2, 3 means c did not take over
    // the freed 2. Both remaining ids are removed before returning, so the table is left empty.
    auto ids = [](auto subscribe, auto unsubscribe) {
        int a = subscribe();
        int b = subscribe();
        unsubscribe(b);
        int c = subscribe();
        unsubscribe(a);
        unsubscribe(c);
        return std::vector<int>{a, b, c};
    };
    using L = Event<Word<4>>;
    using S = Event<SafeWord<4>>;
    EXPECT_EQ(ids([] { return L::Subscribe([](const Word<4>&) {}); }, [](int id) { L::Unsubscribe(id); }),
              (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ids([] { return S::Subscribe([](const SafeWord<4>&) {}); }, [](int id) { S::Unsubscribe(id); }),
              (std::vector<int>{1, 2, 3}));
    // No handlers: firing and posting do nothing.
    L::Fire(Word<4>());
    L::Post(Word<4>());
    Dispatch();
    // 99 was never handed out, so this exercises an unsubscribe that matches no handler.
    L::Unsubscribe(99);
}

// A handler that unsubscribes the next one (by bare id) during a fire, then a second fire.
template <typename A>
std::vector<std::string> UnsubscribeLaterMidFire() {
    using E = Event<A>;
    std::vector<std::string> calls;
    // Declared ahead of the first handler because that handler captures it by reference; the real
    // id is filled in before the first fire reads it.
    int later = 0;
    int first = E::Subscribe([&](const A&) {
        calls.push_back("first");
        E::Unsubscribe(later);
    });
    later = E::Subscribe([&](const A&) { calls.push_back("later"); });
    E::Fire(A());
    calls.push_back("|");
    E::Fire(A());
    // The handler has already removed `later`, so just this id is left. A bare id does not release
    // itself, and the handlers refer to locals of this function, so none may stay subscribed after
    // the return.
    E::Unsubscribe(first);
    return calls;
}

// A handler that subscribes another during a fire; the new one's id and two fires.
template <typename A>
std::vector<std::string> SubscribeMidFire() {
    using E = Event<A>;
    std::vector<std::string> calls;
    // -1 means no attempt yet. A refused subscription stores 0, which also stops the second fire
    // from trying again, so the live table gives one warning rather than two.
    int added = -1;
    int first = E::Subscribe([&](const A&) {
        calls.push_back("first");
        if (added == -1) added = E::Subscribe([&](const A&) { calls.push_back("added"); });
    });
    E::Fire(A());
    calls.push_back("id " + std::to_string(added));
    E::Fire(A());
    E::Unsubscribe(first);
    E::Unsubscribe(added);
    return calls;
}

TEST_F(EventQueue, ChangesOfTheTableDuringAFireByPolicy) {
    LogCapture log;
    struct Row {
        const char* name;
        std::vector<std::string> (*run)();
        std::vector<std::string> calls;
    };
    // Each row uses a record type of its own, so ids start at 1: in the last row the outer handler
    // holds 1 and the added one gets 2.
    const Row rows[] = {
        {"live table: an unsubscribed later handler is skipped",
         &UnsubscribeLaterMidFire<Word<5>>,
         {"first", "|", "first"}},
        {"copied table: an unsubscribed later handler still runs in this fire",
         &UnsubscribeLaterMidFire<SafeWord<5>>,
         {"first", "later", "|", "first"}},
        {"live table: a subscribe while firing gives 0 and adds nothing",
         &SubscribeMidFire<Word<6>>,
         {"first", "id 0", "first"}},
        {"copied table: a subscribe while firing is first called by the next fire",
         &SubscribeMidFire<SafeWord<6>>,
         {"first", "id 2", "first", "added"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.run(), row.calls);
    }
    EXPECT_EQ(log.Count("Warning:"), 1);  // the refused subscription
}

// An owner whose connection goes with it.
struct Listener {
    Listener(std::vector<std::string>* calls, const char* name) : calls_(calls), name_(name) {
        // Registers this object's address, so a `Listener` must stay where it was built.
        // `connection_` is the last member and is therefore destroyed first, while `name_` and
        // `calls_` are still valid.
        connection_ = EventConnection(this, &Listener::On);
    }
    void On(const SafeWord<7>&) { calls_->push_back(name_); }
    std::vector<std::string>* calls_;
    std::string name_;
    EventConnection connection_;
};

TEST_F(EventQueue, AListenerDestroyedDuringACopiedFireIsNotCalledAfterwards) {
    std::vector<std::string> calls;
    // Declared before `killer`, whose handler captures it, and filled only after `killer` is
    // connected, so that `killer` runs first and destroys a listener whose turn is still to come.
    std::unique_ptr<Listener> doomed;
    auto killer = EventConnection::Connect<SafeWord<7>>([&](const SafeWord<7>&) {
        calls.push_back("killer");
        doomed.reset();
    });
    doomed = std::make_unique<Listener>(&calls, "doomed");
    Listener survivor(&calls, "survivor");
    Event<SafeWord<7>>::Fire(SafeWord<7>());
    // With a copied table a handler removed by bare id still runs in the current fire, but one
    // whose connection has been destroyed must not, since its `Listener` no longer exists.
    EXPECT_EQ(calls, (std::vector<std::string>{"killer", "survivor"}));
    EXPECT_EQ(Event<SafeWord<7>>::HandlerCount(), 2u);
}

TEST_F(EventQueue, ANestedFireOfALiveTableKeepsTheOuterIterationValid) {
    using E = Event<Word<8>>;
    std::vector<std::string> calls;
    int self = 0;
    // Starts at -1 so that the 0 expected below can only come from a refused subscription, not
    // from a line that never ran.
    int lateId = -1;
    self = E::Subscribe([&](const Word<8>& w) {
        calls.push_back("self " + std::to_string(w.value));
        if (w.value == 0) {
            E::Fire(Word<8>(1));
            // Still inside the outer fire: subscriptions stay refused.
            lateId = E::Subscribe([&](const Word<8>&) { calls.push_back("late"); });
        } else {
            // Runs in the nested fire while the outer call of the same handler is still
            // unfinished. That outer call goes on to use its captures when it assigns `lateId`, so
            // the removal must not destroy the callable yet.
            E::Unsubscribe(self);  // removes the handler the outer fire is running
        }
    });
    auto other = EventConnection::Connect<Word<8>>(
        [&](const Word<8>& w) { calls.push_back("other " + std::to_string(w.value)); });
    E::Fire(Word<8>(0));
    // The nested fire of 1 finishes completely, `other` included, before the outer fire reaches
    // `other` with 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"self 0", "self 1", "other 1", "other 0"}));
    EXPECT_EQ(lateId, 0);
    calls.clear();
    E::Fire(Word<8>(2));
    EXPECT_EQ(calls, (std::vector<std::string>{"other 2"}));
    // Only `other` is left: `self` removed itself and the late subscription was refused.
    EXPECT_EQ(E::HandlerCount(), 1u);
}

TEST_F(EventQueue, PostsPastTheArgumentBufferArriveInOrderOrAreDroppedWithoutLeaks) {
    constexpr int kPosts = 600;
    // Makes sure that 600 records cannot all fit in the argument buffer, so the test really goes
    // past its end. If the buffer grows, this fails to compile and `kPosts` has to be raised.
    static_assert(kPosts * sizeof(Event<Heavy>) > Dispatcher::kArgBufferSize);
    struct Row {
        const char* name;
        bool exiting;
        int delivered;
    };
    const Row rows[] = {{"dispatched", false, kPosts}, {"dropped while exiting", true, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        int deletes = 0;
        std::vector<int> order;
        // Stays true when nothing is delivered, so the check on it also holds for the exiting row.
        bool textsRight = true;
        auto c = EventConnection::Connect<Heavy>([&](const Heavy& h) {
            order.push_back(h.index);
            textsRight = textsRight && h.text == CV50::TString(("post " + std::to_string(h.index)).c_str()) &&
                         h.object != nullptr;
        });
        for (int i = 0; i < kPosts; ++i) {
            // The posted copy becomes the object's only owner.
            Event<Heavy>::Post(Heavy(i, CV50::TString(("post " + std::to_string(i)).c_str()),
                                     SharedPtr<Counted>(new Counted(&deletes))));
        }
        // The temporaries are gone by now, so a count of 0 shows that each queued copy holds its
        // own reference.
        EXPECT_EQ(deletes, 0);
        // Set only around the dispatch, so both rows post under the same conditions and differ
        // only in what the dispatch does with the queue.
        SetFrameworkExiting(row.exiting);
        Dispatch();
        SetFrameworkExiting(false);
        // Asserted before the loop so that `order[i]` cannot run past the end of the vector.
        ASSERT_EQ(static_cast<int>(order.size()), row.delivered);
        for (int i = 0; i < row.delivered; ++i) ASSERT_EQ(order[i], i);
        EXPECT_TRUE(textsRight);
        // Holds for both rows: delivered or dropped, each record must release its object exactly
        // once, including those past the buffer.
        EXPECT_EQ(deletes, kPosts);
        EXPECT_EQ(log.Count("Warning:"), 1);
    }
}

TEST_F(EventQueue, RecordsStillQueuedAreDestroyedWhenDropped) {
    int deletes = 0;
    for (int i = 0; i < 3; ++i) {
        Event<Heavy>::Post(Heavy(i, CV50::TString("queued"), SharedPtr<Counted>(new Counted(&deletes))));
    }
    Dispatcher::Instance().DropAll();
    // Each object has its record as sole owner, so a count of 3 means that no copy of a record is
    // left.
    EXPECT_EQ(deletes, 3);
    EXPECT_EQ(Dispatcher::Instance().PendingCount(), 0u);
}

TEST_F(EventQueue, AWeakHandleWhoseTargetDiedBeforeDispatchDeliversNull) {
    std::vector<Probe*> seen;
    auto c = EventConnection::Connect<Weak>([&](const Weak& w) { seen.push_back(w.probe.Get()); });
    Probe alive;
    auto dead = std::make_unique<Probe>();
    Event<Weak>::Post(Weak(dead.get()));
    Event<Weak>::Post(Weak(&alive));
    // Destroyed between post and dispatch. The record is still delivered, in its posted place, and
    // its handle reads null instead of a dangling address.
    dead.reset();
    Dispatch();
    EXPECT_EQ(seen, (std::vector<Probe*>{nullptr, &alive}));
}

}  // namespace
}  // namespace orvel

// The reference-linked shared pointer and the weak handle.
#include "framework/core/sharedptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/core/tracked.h"

namespace orvel {
namespace {

struct Counted {
    explicit Counted(int* deletes) : deletes_(deletes) {}
    ~Counted() { ++*deletes_; }
    int* deletes_;
};

struct EdgeCase {
    const char* name;
    // Runs the case; checks along the way go through EXPECT.
    std::function<void(int& deletes)> run;
    int deletesAtEnd;
};

TEST(SharedPtr, EdgeCasesDeleteExactlyOnceAndNullTheObservers) {
    const EdgeCase cases[] = {
        {"two strong copies: the first release keeps the object, the second deletes it",
         [](int& deletes) {
             auto a = std::make_unique<SharedPtr<Counted>>(new Counted(&deletes));
             auto b = std::make_unique<SharedPtr<Counted>>(*a, true);
             Counted* target = a->Get();
             a.reset();
             EXPECT_EQ(deletes, 0);
             EXPECT_EQ(*b, target);
             b.reset();
         },
         1},
        {"a strong link and two observers: releasing the strong link nulls both, still linked",
         [](int& deletes) {
             auto strong = std::make_unique<SharedPtr<Counted>>(new Counted(&deletes));
             SharedPtr<Counted> o1(*strong, false);
             SharedPtr<Counted> o2(o1, false);
             strong.reset();
             EXPECT_EQ(deletes, 1);
             EXPECT_TRUE(o1 == nullptr);
             EXPECT_TRUE(o2 == nullptr);
             EXPECT_FALSE(o1.IsAlone());
             EXPECT_FALSE(o2.IsAlone());
             o1.Reset();
             EXPECT_TRUE(o2.IsAlone());
         },
         1},
        {"assigning to itself or to a link of the same target changes only the owner flag",
         [](int& deletes) {
             SharedPtr<Counted> strong(new Counted(&deletes));
             SharedPtr<Counted> observer(strong, false);
             SharedPtr<Counted>& self = strong;
             strong = self;
             EXPECT_EQ(deletes, 0);
             EXPECT_TRUE(strong.IsOwner());
             strong = observer;  // same target: strong takes the observer's flag, nothing re-links
             EXPECT_FALSE(strong.IsOwner());
             EXPECT_EQ(deletes, 0);
             EXPECT_NE(strong, nullptr);
         },
         // Two observers left, neither deletes: the last one is alone and deletes (step 1).
         1},
        {"a lone link from a raw pointer deletes whatever its flag; a joined observer never does",
         [](int& deletes) {
             { SharedPtr<Counted> lone(new Counted(&deletes), false); }
             EXPECT_EQ(deletes, 1);
             auto strong = std::make_unique<SharedPtr<Counted>>(new Counted(&deletes));
             { SharedPtr<Counted> observer(*strong, false); }
             EXPECT_EQ(deletes, 1);
             strong.reset();
         },
         2},
        {"a default link is an owner of null; a copy of it is another null link of its ring",
         [](int& deletes) {
             SharedPtr<Counted> empty;
             EXPECT_TRUE(empty.IsOwner());
             EXPECT_TRUE(empty == nullptr);
             SharedPtr<Counted> copy(empty);
             EXPECT_TRUE(copy == nullptr);
             EXPECT_FALSE(empty.IsAlone());
             SharedPtr<Counted> fromEmpty(SharedPtr<Counted>::Empty());
             EXPECT_TRUE(fromEmpty == nullptr);
         },
         0},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        int deletes = 0;
        c.run(deletes);
        EXPECT_EQ(deletes, c.deletesAtEnd);
    }
}

TEST(SharedPtr, AssigningAnotherTargetReleasesTheOldOneFirst) {
    int deletes = 0;
    SharedPtr<Counted> a(new Counted(&deletes));
    SharedPtr<Counted> b(new Counted(&deletes));
    SharedPtr<Counted> observer(b, false);
    Counted* second = b.Get();
    a = b;  // a was the last owner of the first object
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(a, second);
    b.Reset();
    EXPECT_EQ(deletes, 1);  // a still owns it
    a.Reset();
    EXPECT_EQ(deletes, 2);
    EXPECT_TRUE(observer == nullptr);
}

// A target whose destructor releases a link of the same ring must find the ring already detached.
struct Holder {
    SharedPtr<Holder> self;
};

TEST(SharedPtr, TargetDestructorReleasingItsOwnRingIsSafe) {
    SharedPtr<Holder> owner(new Holder);
    owner->self = SharedPtr<Holder>(owner, false);
    owner.Reset();  // deletes the holder, whose member observer was nulled first
    EXPECT_TRUE(owner == nullptr);
}

struct Target : Tracked {};

TEST(WeakHandle, ReadsNullOnceTheTargetIsGoneEvenWhenTheAddressIsReused) {
    alignas(Target) unsigned char storage[sizeof(Target)];
    Target* first = new (storage) Target;
    WeakHandle<Target> handle(first);
    EXPECT_EQ(handle.Get(), first);
    first->~Target();
    EXPECT_EQ(handle.Get(), nullptr);
    // Another object at the same address is not the handle's target.
    Target* again = new (storage) Target;
    EXPECT_EQ(again, first);
    EXPECT_EQ(handle.Get(), nullptr);
    Target copy(*again);
    EXPECT_NE(copy.Serial(), again->Serial());
    again->~Target();
    EXPECT_EQ(WeakHandle<Target>().Get(), nullptr);
}

}  // namespace
}  // namespace orvel

/*
 * Checks the two THvList implementations, THvLinkList and THvVectorList, for shared behaviour and
 * for the points where they differ. The typed tests run the same body over both; the ListLink and
 * ListVector tests cover front operations, sorting, copying and refusals. Contents are compared by
 * walking a list into a std::vector through Forward or Backward. Calls that cannot be carried out
 * are expected to return false and leave the list as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/hvlist.h"

namespace CV50 {
namespace {

// Walks a list through its virtual interface, forwards or backwards.
template <typename T>
std::vector<T> Forward(const THvList<T>& list) {
    std::vector<T> out;
    for (auto it = list.Begin(); !(it == list.End()); ++it) out.push_back(*it);
    return out;
}
// RBegin stands on the last element and ++ moves towards the front, so 1, 2, 3 comes out as 3, 2,
// 1. Checking this direction as well exposes a wrong backward step that a forward walk would miss.
template <typename T>
std::vector<T> Backward(const THvList<T>& list) {
    std::vector<T> out;
    for (auto it = list.RBegin(); !(it == list.REnd()); ++it) out.push_back(*it);
    return out;
}

using Ints = std::vector<int>;

// The behaviour both implementations share, run over each of them.
template <typename L>
class ListCommon : public ::testing::Test {};
using ListKinds = ::testing::Types<THvLinkList<int>, THvVectorList<int>>;
// Every TYPED_TEST of this suite is built once per listed type, with TypeParam as the list. Calls
// that the vector list refuses, such as PushFront or Sort, belong in the ListLink tests instead.
TYPED_TEST_SUITE(ListCommon, ListKinds);

TYPED_TEST(ListCommon, EmptyListBeginsAtItsEnd) {
    TypeParam list;
    EXPECT_TRUE(list.Begin() == list.End());
    EXPECT_TRUE(list.RBegin() == list.REnd());
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_TRUE(list.IsEmpty());
    // An iterator that stands on no element gives null from Get, so a caller can test for that
    // without dereferencing.
    EXPECT_EQ(list.Begin().Get(), nullptr);
    // Popping or erasing an empty list is refused, not a corruption.
    EXPECT_FALSE(list.PopBack());
    EXPECT_FALSE(list.Erase(list.Begin()));
    EXPECT_FALSE(list.Erase(list.RBegin()));
    EXPECT_TRUE(list.IsEmpty());
    // Front and Back of an empty list give a stand-in; writing through it changes nothing.
    const TypeParam& constList = list;
    EXPECT_EQ(list.Front(), 0);
    list.Front() = 5;
    EXPECT_EQ(list.Back(), 0);
    list.Back() = 6;
    EXPECT_EQ(constList.Front(), 0);
    EXPECT_EQ(constList.Back(), 0);
    EXPECT_TRUE(list.IsEmpty());
}

// Lists of pointers (window children) and shared pointers (3D items): a null stand-in.
TEST(ListEmpty, FrontAndBackOfPointerListsAreNull) {
    THvLinkList<int*> pointers;
    EXPECT_EQ(pointers.Front(), nullptr);
    EXPECT_EQ(pointers.Back(), nullptr);
    THvLinkList<std::shared_ptr<std::string>> shared;
    shared.Back() = std::make_shared<std::string>("kept by no list");
    // Asked after the assignment through Back, so a pointer stored there must not turn up in a
    // later access.
    EXPECT_EQ(shared.Front(), nullptr);
    EXPECT_EQ(shared.Size(), 0u);
}

TYPED_TEST(ListCommon, ReverseWalkFrontBackAndPop) {
    TypeParam list;
    for (int v : {1, 2, 3}) EXPECT_TRUE(list.PushBack(v));
    EXPECT_EQ(Forward<int>(list), (Ints{1, 2, 3}));
    EXPECT_EQ(Backward<int>(list), (Ints{3, 2, 1}));
    EXPECT_EQ(list.Front(), 1);
    EXPECT_EQ(list.Back(), 3);
    // Back gives a reference into the list: the 30 replaces the 3 in place, is seen by the reverse
    // walk, and is what PopBack then removes.
    list.Back() = 30;
    EXPECT_EQ(*list.RBegin(), 30);
    EXPECT_TRUE(list.PopBack());
    EXPECT_EQ(Forward<int>(list), (Ints{1, 2}));
    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.Size(), 0u);
}

TYPED_TEST(ListCommon, InsertAndEraseKeepTheRestInOrder) {
    TypeParam list;
    for (int v : {1, 2, 3, 4}) list.PushBack(v);

    auto it = list.Begin();
    ++it;  // on 2
    // Insert places the new value before the iterator. In an array the 2 shifts from index 1 to 2,
    // so the iterator has to follow it to stay on the same element.
    EXPECT_TRUE(list.Insert(it, 9));
    EXPECT_EQ(*it, 2);  // still on the element it stood on
    EXPECT_EQ(Forward<int>(list), (Ints{1, 9, 2, 3, 4}));

    EXPECT_TRUE(list.Erase(it));  // removes 2 only, moves on to 3
    EXPECT_EQ(*it, 3);
    EXPECT_EQ(Forward<int>(list), (Ints{1, 9, 3, 4}));

    auto r = list.RBegin();  // denotes 4
    ++r;                     // denotes 3
    // For a reverse iterator the next element lies towards the front, so erasing 3 from 1, 9, 3, 4
    // leaves it on 9, not on 4.
    EXPECT_TRUE(list.Erase(r));
    EXPECT_EQ(*r, 9);  // next in reverse order
    EXPECT_EQ(Forward<int>(list), (Ints{1, 9, 4}));

    // End is a valid place to insert, which appends, but it denotes no element and so cannot be
    // erased.
    EXPECT_TRUE(list.Insert(list.End(), 5));
    EXPECT_FALSE(list.Erase(list.End()));
    EXPECT_FALSE(list.Erase(list.REnd()));
    EXPECT_EQ(Forward<int>(list), (Ints{1, 9, 4, 5}));
}

TYPED_TEST(ListCommon, EraseAllDuringWalk) {
    TypeParam list;
    for (int v : {1, 2, 3, 4, 5, 6}) list.PushBack(v);
    // The header has no step because Erase already moves the iterator on. After 2 is erased it
    // stands on 3; another ++ would skip 3 without testing it.
    for (auto it = list.Begin(); !(it == list.End());) {
        if (*it % 2 == 0)
            list.Erase(it);
        else
            ++it;
    }
    EXPECT_EQ(Forward<int>(list), (Ints{1, 3, 5}));
}

TYPED_TEST(ListCommon, IteratorsOfAnotherListAreRefused) {
    // Both lists hold the same single value, so equal contents cannot make their iterators match:
    // an iterator is tied to its own list.
    TypeParam a, b;
    a.PushBack(1);
    b.PushBack(1);
    EXPECT_FALSE(a.Begin() == b.Begin());
    EXPECT_FALSE(a.Begin() == a.RBegin());  // different kinds never compare equal
    EXPECT_FALSE(a.Insert(b.Begin(), 2));
    EXPECT_FALSE(a.Erase(b.Begin()));
    // A default-constructed iterator belongs to no list and is refused like a foreign one.
    EXPECT_FALSE(a.Erase(typename TypeParam::Iterator()));
    EXPECT_EQ(Forward<int>(a), (Ints{1}));
    EXPECT_EQ(Forward<int>(b), (Ints{1}));
}

TYPED_TEST(ListCommon, SteppingPastEitherEndStays) {
    TypeParam list;
    list.PushBack(7);
    auto end = list.End();
    // Stepping beyond End, or back before Begin, leaves the iterator in place, so one step too
    // many does not wander out of the list.
    ++end;
    EXPECT_TRUE(end == list.End());
    auto begin = list.Begin();
    --begin;
    EXPECT_EQ(*begin, 7);
    auto rend = list.REnd();
    ++rend;
    EXPECT_TRUE(rend == list.REnd());
    EXPECT_EQ(rend.Get(), nullptr);
}

TYPED_TEST(ListCommon, PostIncrementReturnsTheEarlierPosition) {
    TypeParam list;
    for (int v : {1, 2}) list.PushBack(v);
    auto it = list.Begin();
    // The postfix form hands back a copy of the old position, which must not move along with the
    // original.
    auto before = it++;
    EXPECT_EQ(*before, 1);
    EXPECT_EQ(*it, 2);
    auto copy = it;  // an independent clone
    ++copy;
    EXPECT_EQ(*it, 2);
    EXPECT_TRUE(copy == list.End());
}

TYPED_TEST(ListCommon, AppendAllCopiesAndSelfAppendEnds) {
    TypeParam src;
    for (int v : {4, 5, 6}) src.PushBack(v);
    TypeParam dst;
    EXPECT_TRUE(dst.AppendAll(src));
    EXPECT_EQ(Forward<int>(dst), Forward<int>(src));

    // Appending a list to itself copies what it held, instead of chasing its own tail.
    EXPECT_TRUE(dst.AppendAll(dst));
    EXPECT_EQ(Forward<int>(dst), (Ints{4, 5, 6, 4, 5, 6}));

    // Across implementations too.
    THvLinkList<int> link;
    link.PushBack(1);
    EXPECT_TRUE(link.AppendAll(src));
    EXPECT_EQ(Forward<int>(link), (Ints{1, 4, 5, 6}));
}

TEST(ListLink, PushFrontPushBackOrder) {
    THvLinkList<std::string> list;
    EXPECT_TRUE(list.PushFront("a"));
    EXPECT_TRUE(list.PushFront("b"));
    EXPECT_TRUE(list.PushBack("c"));
    EXPECT_EQ(Forward<std::string>(list), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Backward<std::string>(list), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_FALSE(list.IsVector());
    EXPECT_TRUE(list.PopFront());
    EXPECT_EQ(list.Front(), "a");
    EXPECT_TRUE(list.PopFront());
    EXPECT_TRUE(list.PopFront());
    // The list held three strings; the fourth pop finds it empty and is refused.
    EXPECT_FALSE(list.PopFront());
}

// The comparison looks at key alone, so items with equal keys tie, and seq records the order in
// which they were added.
struct Keyed {
    int key;
    int seq;
    bool operator<(const Keyed& o) const { return key < o.key; }
};

TEST(ListLink, SortIsAscendingAndStable) {
    THvLinkList<Keyed> list;
    const Keyed input[] = {{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}, {3, 5}, {2, 6}};
    for (const Keyed& k : input) list.PushBack(k);
    EXPECT_TRUE(list.Sort());
    std::vector<std::pair<int, int>> got;
    for (const Keyed& k : list) got.emplace_back(k.key, k.seq);
    // Within each key the seq values still rise, as 0, 2, 5 for key 3; an unstable sort could mix
    // them.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {1, 4}, {2, 3}, {2, 6}, {3, 0}, {3, 2}, {3, 5}}));
}

// The cells are left uninitialised, so Sort must compare the pointers and not the ints behind
// them. Addresses rise with the array index, which fixes the expected order.
TEST(ListLink, SortOrdersPointersByAddress) {
    int cells[4];
    THvLinkList<int*> list;
    for (int i : {2, 0, 3, 1}) list.PushBack(&cells[i]);
    EXPECT_TRUE(list.Sort());
    EXPECT_EQ(Forward<int*>(list), (std::vector<int*>{&cells[0], &cells[1], &cells[2], &cells[3]}));
}

TEST(ListLink, SortWithoutLessThanIsRefused) {
    // Plain has no operator<, yet the call to Sort must still compile, return false and keep 2 in
    // front.
    struct Plain {
        int v;
    };
    THvLinkList<Plain> list;
    list.PushBack({2});
    list.PushBack({1});
    EXPECT_FALSE(list.Sort());
    EXPECT_EQ(list.Front().v, 2);
}

TEST(ListLink, CopyIsIndependentForSafeWalks) {
    THvLinkList<int> list;
    for (int v : {1, 2, 3}) list.PushBack(v);
    THvLinkList<int> copy(list);
    // Walks the copy while the original is emptied, one pop per step. Walking the original itself
    // would remove the nodes under the iterator.
    for (auto it = copy.Begin(); !(it == copy.End()); ++it) list.PopFront();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(Forward<int>(copy), (Ints{1, 2, 3}));
}

TEST(ListLink, SharedPointersAreReleasedWithTheirNodes) {
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    {
        THvLinkList<std::shared_ptr<int>> list;
        list.PushBack(a);
        list.PushBack(b);
        list.PushBack(a);
        // One count for the local variable and one for each of the two nodes holding a. PopBack
        // drops one, the copied list adds one, and leaving the block destroys both lists, which
        // brings the count back to 1.
        EXPECT_EQ(a.use_count(), 3);
        EXPECT_TRUE(list.PopBack());
        EXPECT_EQ(a.use_count(), 2);
        THvLinkList<std::shared_ptr<int>> copy(list);
        EXPECT_EQ(a.use_count(), 3);
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(b.use_count(), 1);
}

TEST(ListVector, RefusesWhatAnArrayCannotDoCheaply) {
    THvVectorList<int> list;
    list.PushBack(2);
    list.PushBack(1);
    EXPECT_TRUE(list.IsVector());
    EXPECT_FALSE(list.PushFront(0));
    EXPECT_FALSE(list.PopFront());
    EXPECT_FALSE(list.Sort());
    // Still 2, 1: a refused Sort or PopFront has changed nothing.
    EXPECT_EQ(Forward<int>(list), (Ints{2, 1}));
}

TEST(ListVector, WorksThroughTheAbstractInterface) {
    std::unique_ptr<THvList<int>> list = std::make_unique<THvVectorList<int>>();
    list->PushBack(1);
    // Inserting before Begin is how a vector list takes a new first element, since it refuses
    // PushFront.
    list->Insert(list->Begin(), 0);
    EXPECT_EQ(Forward<int>(*list), (Ints{0, 1}));
    // reset deletes the vector list through a THvList pointer, which requires a virtual destructor
    // in the base class.
    list.reset(new THvLinkList<int>());
    EXPECT_TRUE(list->PushFront(1));
}

}  // namespace
}  // namespace CV50

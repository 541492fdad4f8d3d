#pragma once
// AttachedList: a sprite's attached objects, in attach order. The first sits
// in place and the rest in a heap block, so the sprite's update reaches the
// single object most sprites carry without a hop through the heap. The list
// holds the records; it neither makes nor destroys them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {

class AttachedObject;

class AttachedList {
public:
    AttachedList() = default;
    ~AttachedList() { delete[] rest_; }
    AttachedList(const AttachedList&) = delete;
    AttachedList& operator=(const AttachedList&) = delete;

    size_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    // The list must not be empty.
    AttachedObject* First() const { return first_; }
    AttachedObject* At(size_t index) const { return index == 0 ? first_ : rest_[index - 1]; }
    // The index of the first match; Count() when none.
    size_t IndexOf(const AttachedObject* object) const;
    bool Contains(const AttachedObject* object) const { return IndexOf(object) != count_; }
    void Append(AttachedObject* object);
    // Keeps the order of the others.
    void EraseAt(size_t index);
    void Swap(AttachedList& other);

    // Calls f(object) for each object attached when the walk starts and still
    // attached when its turn comes: a callback may detach (and destroy) any of
    // them. Stops, answering true, at the first f that answers true.
    template <typename F>
    bool ForEach(F f) const {
        if (count_ == 0) return false;
        // A single object needs no copy: nothing ran before it that could detach it.
        if (count_ == 1) return f(first_);
        // The usual few are copied on the stack: a sprite draws every frame.
        constexpr size_t kInline = 8;
        AttachedObject* inlineCopy[kInline];
        std::vector<AttachedObject*> heapCopy;
        AttachedObject** copy = inlineCopy;
        const size_t count = count_;
        if (count > kInline) {
            heapCopy.resize(count);
            copy = heapCopy.data();
        }
        copy[0] = first_;
        std::copy(rest_, rest_ + (count - 1), copy + 1);
        for (size_t i = 0; i < count; ++i) {
            if (!Contains(copy[i])) continue;
            if (f(copy[i])) return true;
        }
        return false;
    }

private:
    AttachedObject* first_ = nullptr;
    // The objects after the first; restCapacity_ slots.
    AttachedObject** rest_ = nullptr;
    uint32_t count_ = 0;
    uint32_t restCapacity_ = 0;
};

}  // namespace orvel

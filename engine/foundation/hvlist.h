#pragma once
// Engine lists: THvList is an abstract list whose every operation is virtual, so
// code can hold a list without knowing how it is stored. Walks go through heap
// iterator objects (TIteratorData) behind the small THvList::Iterator handle.
// THvLinkList is a doubly linked list; THvVectorList keeps one growable array and
// refuses what an array cannot do cheaply (front insertion and removal, sorting).
// Lists are not locked: each list belongs to one thread.
//
// Caller errors are made harmless where that is cheap: popping an empty list,
// erasing at an end position, or inserting/erasing with another list's iterator
// return false; Get at an end position returns null; stepping past either end
// does nothing; iterators of different lists (or kinds) never compare equal.
// Front and Back of an empty list log an error and give a stand-in value that
// belongs to no list.

#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/foundation/log.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

template <typename T>
class THvList;

// A heap iterator over one list. Kind and owner identify what it may be compared
// with and which list may consume it.
template <typename T>
class TIteratorData {
public:
    virtual TIteratorData* Clone() const = 0;
    virtual ~TIteratorData() = default;
    // Address of the current element; null at an end position.
    virtual const T* Get() const = 0;
    virtual T* Get() = 0;
    virtual void Next() = 0;
    virtual void Prev() = 0;
    // True when both stand at the same position of the same list.
    virtual bool Equals(const TIteratorData& other) const = 0;

    enum class Kind : uint8_t { kLink, kLinkReverse, kVector, kVectorReverse };
    Kind GetKind() const { return kind_; }
    const THvList<T>* Owner() const { return owner_; }

protected:
    TIteratorData(const THvList<T>* owner, Kind kind) : owner_(owner), kind_(kind) {}
    TIteratorData(const TIteratorData&) = default;
    TIteratorData& operator=(const TIteratorData&) = default;

    bool SameListAndKind(const TIteratorData& other) const { return owner_ == other.owner_ && kind_ == other.kind_; }

private:
    const THvList<T>* owner_;
    Kind kind_;
};

template <typename T>
class THvList {
public:
    // Value handle owning one heap iterator (or none). Copying clones it.
    template <bool Const>
    class BasicIterator {
    public:
        using value_type = T;
        using reference = std::conditional_t<Const, const T&, T&>;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::bidirectional_iterator_tag;

        BasicIterator() = default;
        explicit BasicIterator(TIteratorData<T>* data) : data_(data) {}
        BasicIterator(const BasicIterator& o) : data_(o.data_ ? o.data_->Clone() : nullptr) {}
        BasicIterator(BasicIterator&&) noexcept = default;
        // A writable handle converts to a read-only one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        BasicIterator(const BasicIterator<false>& o) : data_(o.Data() ? o.Data()->Clone() : nullptr) {}
        BasicIterator& operator=(const BasicIterator& o) {
            if (this != &o) data_.reset(o.data_ ? o.data_->Clone() : nullptr);
            return *this;
        }
        BasicIterator& operator=(BasicIterator&&) noexcept = default;

        // Null at an end position (or for an empty handle).
        pointer Get() const {
            if (!data_) return nullptr;
            if constexpr (Const)
                return std::as_const(*data_).Get();
            else
                return data_->Get();
        }
        reference operator*() const { return *Get(); }
        pointer operator->() const { return Get(); }

        BasicIterator& operator++() {
            if (data_) data_->Next();
            return *this;
        }
        BasicIterator operator++(int) {
            BasicIterator before(*this);
            ++*this;
            return before;
        }
        BasicIterator& operator--() {
            if (data_) data_->Prev();
            return *this;
        }
        BasicIterator operator--(int) {
            BasicIterator before(*this);
            --*this;
            return before;
        }
        bool operator==(const BasicIterator& o) const {
            if (!data_ || !o.data_) return !data_ && !o.data_;
            return data_->Equals(*o.data_);
        }

        TIteratorData<T>* Data() const { return data_.get(); }

    private:
        std::unique_ptr<TIteratorData<T>> data_;
    };
    using Iterator = BasicIterator<false>;
    using ConstIterator = BasicIterator<true>;

    THvList() = default;
    THvList(const THvList&) = default;
    THvList& operator=(const THvList&) = default;

    // The list should not be empty (see EmptyListElement).
    virtual T& Front() {
        if (IsEmpty()) return EmptyListElement("Front");
        return *Begin();
    }
    virtual T& Back() {
        if (IsEmpty()) return EmptyListElement("Back");
        Iterator it = End();
        --it;
        return *it;
    }
    virtual ConstIterator Begin() const = 0;
    virtual Iterator Begin() = 0;
    virtual ConstIterator End() const = 0;
    virtual Iterator End() = 0;
    // Reverse iterators: RBegin denotes the last element, REnd the position
    // before the first; Next walks towards the front.
    virtual ConstIterator RBegin() const = 0;
    virtual Iterator RBegin() = 0;
    virtual ConstIterator REnd() const = 0;
    virtual Iterator REnd() = 0;
    // Inserts a copy before the iterator's position; the iterator keeps
    // standing on the element it stood on (a reverse iterator then denotes the
    // new element, which now precedes its node).
    virtual bool Insert(const Iterator& where, const T& value) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool PushBack(const T& value) = 0;
    virtual bool PushFront(const T& value) = 0;
    virtual bool PopBack() = 0;
    virtual bool PopFront() = 0;
    // Removes the element the iterator denotes; the iterator then denotes the
    // element that followed it in its own direction of walk.
    virtual bool Erase(const Iterator& where) = 0;
    virtual bool Clear() = 0;
    virtual bool Sort() = 0;
    // Pushes a copy of every element of other at the back. Appending a list to
    // itself copies the elements it held when the call began.
    virtual bool AppendAll(const THvList& other) {
        uint32_t remaining = other.Size();
        for (ConstIterator it = other.Begin(), end = other.End(); remaining > 0 && !(it == end); ++it, --remaining) {
            if (!PushBack(*it)) return false;
        }
        return true;
    }
    virtual uint32_t Size() const = 0;
    virtual bool IsVector() const = 0;
    virtual ~THvList() = default;

    const T& Front() const {
        if (IsEmpty()) return EmptyListElement("Front");
        return *Begin();
    }
    const T& Back() const {
        if (IsEmpty()) return EmptyListElement("Back");
        ConstIterator it = End();
        --it;
        return *it;
    }

    // For range-based for loops.
    Iterator begin() { return Begin(); }
    Iterator end() { return End(); }
    ConstIterator begin() const { return Begin(); }
    ConstIterator end() const { return End(); }

protected:
    // What Front and Back give for an empty list: a freshly value-initialised
    // stand-in, so that a caller's write through it changes no list and the
    // next caller does not see it.
    static T& EmptyListElement(const char* operation) {
        DebugLog(FormatArgs("ERROR: THvList::%s of an empty list", operation));
        thread_local T standIn{};
        standIn = T{};
        return standIn;
    }
};

// ---------------------------------------------------------------------------

template <typename T>
class THvLinkList : public THvList<T> {
    using Base = THvList<T>;
    using Data = TIteratorData<T>;
    using Kind = typename Data::Kind;
    using Nodes = std::list<T>;
    using Pos = typename Nodes::iterator;

public:
    using Base::Back;
    using Base::Front;
    using typename Base::ConstIterator;
    using typename Base::Iterator;

    THvLinkList() = default;
    THvLinkList(const THvLinkList& o) : Base(), nodes_(o.nodes_) {}
    THvLinkList& operator=(const THvLinkList& o) {
        if (this != &o) nodes_ = o.nodes_;
        return *this;
    }
    ~THvLinkList() override = default;

    ConstIterator Begin() const override { return ConstIterator(Forward(Mut().begin())); }
    Iterator Begin() override { return Iterator(Forward(nodes_.begin())); }
    ConstIterator End() const override { return ConstIterator(Forward(Mut().end())); }
    Iterator End() override { return Iterator(Forward(nodes_.end())); }
    ConstIterator RBegin() const override { return ConstIterator(Reverse(Mut().end())); }
    Iterator RBegin() override { return Iterator(Reverse(nodes_.end())); }
    ConstIterator REnd() const override { return ConstIterator(Reverse(Mut().begin())); }
    Iterator REnd() override { return Iterator(Reverse(nodes_.begin())); }

    bool Insert(const Iterator& where, const T& value) override {
        Iter* it = Mine(where);
        if (!it) return false;
        nodes_.insert(it->pos, value);
        return true;
    }
    bool IsEmpty() const override { return nodes_.empty(); }
    bool PushBack(const T& value) override {
        nodes_.push_back(value);
        return true;
    }
    bool PushFront(const T& value) override {
        nodes_.push_front(value);
        return true;
    }
    bool PopBack() override {
        if (nodes_.empty()) return false;
        nodes_.pop_back();
        return true;
    }
    bool PopFront() override {
        if (nodes_.empty()) return false;
        nodes_.pop_front();
        return true;
    }
    bool Erase(const Iterator& where) override {
        Iter* it = Mine(where);
        if (!it) return false;
        if (it->GetKind() == Kind::kLink) {
            if (it->pos == nodes_.end()) return false;
            it->pos = nodes_.erase(it->pos);
        } else {
            // A reverse iterator denotes the node before its own; its node stays.
            if (it->pos == nodes_.begin()) return false;
            nodes_.erase(std::prev(it->pos));
        }
        return true;
    }
    bool Clear() override {
        nodes_.clear();
        return true;
    }
    // Stable merge sort, ascending; pointers in address order. An element type
    // without a less-than cannot be sorted: false, list unchanged.
    bool Sort() override {
        if constexpr (requires(const T& a, const T& b) { a < b; }) {
            nodes_.sort(std::less<T>());
            return true;
        } else {
            return false;
        }
    }
    uint32_t Size() const override { return uint32_t(nodes_.size()); }
    bool IsVector() const override { return false; }

private:
    // Forward: stands on pos (end() is the head). Reverse: denotes the element
    // before pos, so a reverse iterator on the head denotes the last element.
    class Iter final : public Data {
    public:
        Iter(const THvLinkList* list, Pos p, Kind kind) : Data(list, kind), pos(p), list_(list) {}
        Data* Clone() const override { return new Iter(*this); }
        const T* Get() const override { return const_cast<Iter*>(this)->Get(); }
        T* Get() override {
            if (this->GetKind() == Kind::kLink) return pos == list_->Mut().end() ? nullptr : &*pos;
            return pos == list_->Mut().begin() ? nullptr : &*std::prev(pos);
        }
        void Next() override { this->GetKind() == Kind::kLink ? StepForth() : StepBack(); }
        void Prev() override { this->GetKind() == Kind::kLink ? StepBack() : StepForth(); }
        bool Equals(const Data& other) const override {
            return this->SameListAndKind(other) && static_cast<const Iter&>(other).pos == pos;
        }

        Pos pos;

    private:
        void StepForth() {
            if (pos != list_->Mut().end()) ++pos;
        }
        void StepBack() {
            if (pos != list_->Mut().begin()) --pos;
        }
        const THvLinkList* list_;
    };

    Nodes& Mut() const { return const_cast<Nodes&>(nodes_); }
    Data* Forward(Pos p) const { return new Iter(this, p, Kind::kLink); }
    Data* Reverse(Pos p) const { return new Iter(this, p, Kind::kLinkReverse); }
    Iter* Mine(const Iterator& it) const {
        Data* d = it.Data();
        if (!d || d->Owner() != this || (d->GetKind() != Kind::kLink && d->GetKind() != Kind::kLinkReverse))
            return nullptr;
        return static_cast<Iter*>(d);
    }

    Nodes nodes_;
};

// ---------------------------------------------------------------------------

template <typename T>
class THvVectorList : public THvList<T> {
    using Base = THvList<T>;
    using Data = TIteratorData<T>;
    using Kind = typename Data::Kind;

public:
    using Base::Back;
    using Base::Front;
    using typename Base::ConstIterator;
    using typename Base::Iterator;

    THvVectorList() = default;
    THvVectorList(const THvVectorList& o) : Base(), items_(o.items_) {}
    THvVectorList& operator=(const THvVectorList& o) {
        if (this != &o) items_ = o.items_;
        return *this;
    }
    ~THvVectorList() override = default;

    ConstIterator Begin() const override { return ConstIterator(Make(0, Kind::kVector)); }
    Iterator Begin() override { return Iterator(Make(0, Kind::kVector)); }
    ConstIterator End() const override { return ConstIterator(Make(items_.size(), Kind::kVector)); }
    Iterator End() override { return Iterator(Make(items_.size(), Kind::kVector)); }
    ConstIterator RBegin() const override { return ConstIterator(Make(items_.size(), Kind::kVectorReverse)); }
    Iterator RBegin() override { return Iterator(Make(items_.size(), Kind::kVectorReverse)); }
    ConstIterator REnd() const override { return ConstIterator(Make(0, Kind::kVectorReverse)); }
    Iterator REnd() override { return Iterator(Make(0, Kind::kVectorReverse)); }

    bool Insert(const Iterator& where, const T& value) override {
        Iter* it = Mine(where);
        if (!it || it->pos > items_.size()) return false;
        items_.insert(items_.begin() + std::ptrdiff_t(it->pos), value);
        ++it->pos;
        return true;
    }
    bool IsEmpty() const override { return items_.empty(); }
    bool PushBack(const T& value) override {
        items_.push_back(value);
        return true;
    }
    bool PushFront(const T&) override { return false; }
    bool PopBack() override {
        if (items_.empty()) return false;
        items_.pop_back();
        return true;
    }
    bool PopFront() override { return false; }
    bool Erase(const Iterator& where) override {
        Iter* it = Mine(where);
        if (!it) return false;
        if (it->GetKind() == Kind::kVector) {
            if (it->pos >= items_.size()) return false;
            items_.erase(items_.begin() + std::ptrdiff_t(it->pos));
        } else {
            if (it->pos == 0 || it->pos > items_.size()) return false;
            --it->pos;
            items_.erase(items_.begin() + std::ptrdiff_t(it->pos));
        }
        return true;
    }
    bool Clear() override {
        items_.clear();
        return true;
    }
    bool Sort() override { return false; }
    uint32_t Size() const override { return uint32_t(items_.size()); }
    bool IsVector() const override { return true; }

private:
    // Forward: stands on index pos. Reverse: denotes index pos - 1.
    class Iter final : public Data {
    public:
        Iter(const THvVectorList* list, size_t p, Kind kind) : Data(list, kind), pos(p), list_(list) {}
        Data* Clone() const override { return new Iter(*this); }
        const T* Get() const override { return const_cast<Iter*>(this)->Get(); }
        T* Get() override {
            std::vector<T>& items = list_->Mut();
            if (this->GetKind() == Kind::kVectorReverse && pos == 0) return nullptr;
            const size_t index = this->GetKind() == Kind::kVector ? pos : pos - 1;
            return index < items.size() ? &items[index] : nullptr;
        }
        void Next() override { this->GetKind() == Kind::kVector ? StepForth() : StepBack(); }
        void Prev() override { this->GetKind() == Kind::kVector ? StepBack() : StepForth(); }
        bool Equals(const Data& other) const override {
            return this->SameListAndKind(other) && static_cast<const Iter&>(other).pos == pos;
        }

        size_t pos;

    private:
        void StepForth() {
            if (pos < list_->items_.size()) ++pos;
        }
        void StepBack() {
            if (pos > 0) --pos;
        }
        const THvVectorList* list_;
    };

    std::vector<T>& Mut() const { return const_cast<std::vector<T>&>(items_); }
    Data* Make(size_t pos, Kind kind) const { return new Iter(this, pos, kind); }
    Iter* Mine(const Iterator& it) const {
        Data* d = it.Data();
        if (!d || d->Owner() != this || (d->GetKind() != Kind::kVector && d->GetKind() != Kind::kVectorReverse))
            return nullptr;
        return static_cast<Iter*>(d);
    }

    std::vector<T> items_;
};

}  // namespace CV50

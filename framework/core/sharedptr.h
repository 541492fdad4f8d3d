#pragma once
// SharedPtr: the framework's reference-linked smart pointer. The holders of one
// object form a ring of links, each with an owner flag; the last owning link to
// let go deletes the object and leaves the other links null. A link alone in its
// ring deletes its target whatever its flag. Main thread only.

#include <cstddef>

namespace orvel {

template <typename T>
class SharedPtr {
public:
    SharedPtr() noexcept : target_(nullptr), next_(this), prev_(this), owner_(true) {}
    explicit SharedPtr(T* target, bool owner = true) noexcept
        : target_(target), next_(this), prev_(this), owner_(owner) {}
    // Joins other's ring directly after other.
    SharedPtr(const SharedPtr& other, bool owner) noexcept : target_(other.target_), owner_(owner) { LinkAfter(other); }
    SharedPtr(const SharedPtr& other) noexcept : SharedPtr(other, other.owner_) {}
    ~SharedPtr() { Release(); }

    SharedPtr& operator=(const SharedPtr& other) {
        if (target_ != other.target_) {
            Release();
            target_ = other.target_;
            LinkAfter(other);
        }
        owner_ = other.owner_;
        return *this;
    }

    void Reset() { Release(); }

    T* Get() const noexcept { return target_; }
    T* operator->() const noexcept { return target_; }
    T& operator*() const noexcept { return *target_; }
    explicit operator bool() const noexcept { return target_ != nullptr; }
    bool IsOwner() const noexcept { return owner_; }
    bool IsAlone() const noexcept { return next_ == this; }

    friend bool operator==(const SharedPtr& a, const T* b) noexcept { return a.target_ == b; }
    friend bool operator!=(const SharedPtr& a, const T* b) noexcept { return a.target_ != b; }
    friend bool operator==(const SharedPtr& a, std::nullptr_t) noexcept { return a.target_ == nullptr; }
    friend bool operator!=(const SharedPtr& a, std::nullptr_t) noexcept { return a.target_ != nullptr; }

    // The answer of lookups that found nothing: only read and compared.
    static const SharedPtr& Empty() {
        static const SharedPtr empty;
        return empty;
    }

private:
    void LinkAfter(const SharedPtr& other) noexcept {
        SharedPtr& o = const_cast<SharedPtr&>(other);
        prev_ = &o;
        next_ = o.next_;
// GCC 12 false positive: a local link leaves the ring in its destructor, so none dangles.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        o.next_->prev_ = this;
        o.next_ = this;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    void Unlink() noexcept {
        prev_->next_ = next_;
        next_->prev_ = prev_;
        next_ = prev_ = this;
    }
    // Leaves the link null and alone in its ring, deleting the target when this
    // link was its last owner (or its only holder).
    void Release() {
        T* doomed = nullptr;
        if (next_ == this) {
            doomed = target_;
        } else if (owner_) {
            bool otherOwner = false;
            for (SharedPtr* l = next_; l != this; l = l->next_) {
                if (l->owner_) {
                    otherOwner = true;
                    break;
                }
            }
            if (!otherOwner) {
                doomed = target_;
                for (SharedPtr* l = next_; l != this; l = l->next_) l->target_ = nullptr;
            }
            Unlink();
        } else {
            Unlink();
        }
        target_ = nullptr;
        // Detached first: the target's destructor may release links of its own.
        if (doomed) Delete(doomed);
    }
    static void Delete(T* target) {
        // Deleting through an incomplete type skips the destructor.
        static_assert(sizeof(T) > 0, "SharedPtr deletes only complete types");
        delete target;
    }

    T* target_;
    SharedPtr* next_;
    SharedPtr* prev_;
    bool owner_;
};

}  // namespace orvel

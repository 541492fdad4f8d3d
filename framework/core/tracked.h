#pragma once
// Tracked and WeakHandle: a handle that reads null once its target is gone.
// Every Tracked object takes a serial from the registry of live objects and
// gives it up when destroyed; a WeakHandle keeps the pointer and the serial and
// answers the pointer only while the serial is still live. Serials are never
// reused, so a new object at the old address does not revive an old handle.

#include <cstddef>
#include <cstdint>

namespace orvel {

class Tracked {
public:
    Tracked();
    // A copy is another object: it takes a serial of its own.
    Tracked(const Tracked&);
    Tracked& operator=(const Tracked&) { return *this; }
    virtual ~Tracked();

    uint64_t Serial() const { return serial_; }
    // Whether an object with that serial is alive (0 never is).
    static bool IsLive(uint64_t serial);
    static size_t LiveCount();

private:
    uint64_t serial_;
};

template <typename T>
class WeakHandle {
public:
    WeakHandle() = default;
    // T must derive from Tracked; its definition is needed only where a handle is made.
    WeakHandle(T* target) : target_(target), serial_(target ? static_cast<const Tracked*>(target)->Serial() : 0) {}

    T* Get() const { return Tracked::IsLive(serial_) ? target_ : nullptr; }
    // The pointer as it was set, alive or not: for comparing, never for use.
    T* Raw() const { return target_; }

private:
    T* target_ = nullptr;
    uint64_t serial_ = 0;
};

}  // namespace orvel

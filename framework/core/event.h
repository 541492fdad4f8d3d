#pragma once
// Typed events and the deferred dispatcher. An event is its argument record's
// type A: Event<A> keeps one handler table per type, fires to it at once or
// posts a copy of the record to the Dispatcher (dispatcher.h), whose
// ProcessQueue fires the posted records in posting order once per tick. The
// record names its dispatch policy (A::Policy): Dispatcher fires on the live
// table, SafeDispatcher on a copy.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/core/dispatcher.h"

namespace orvel {

class EventConnection;

namespace detail {
void LogRefusedSubscribe();

// Live table: changes during a fire must leave the running iteration valid, so
// removals are marked and done when the outermost fire ends.
template <typename A>
struct LiveTable {
    struct Entry {
        std::function<void(const A&)> handler;
        bool removed = false;
    };
    std::map<int, Entry> handlers;
    int nextId = 0;
    int depth = 0;  // fires in progress, nested ones included
    bool removalsPending = false;

    int Subscribe(std::function<void(const A&)> handler) {
        if (depth > 0) {
            LogRefusedSubscribe();
            return 0;
        }
        handlers.emplace(++nextId, Entry{std::move(handler)});
        return nextId;
    }
    void Unsubscribe(int id) {
        auto it = handlers.find(id);
        if (it == handlers.end()) return;
        if (depth == 0) {
            handlers.erase(it);
        } else {
            it->second.removed = true;
            removalsPending = true;
        }
    }
    void Disconnect(int id) { Unsubscribe(id); }
    void Fire(const A& args) {
        ++depth;
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            if (!it->second.removed) it->second.handler(args);
        }
        if (--depth == 0 && removalsPending) {
            std::erase_if(handlers, [](const auto& e) { return e.second.removed; });
            removalsPending = false;
        }
    }
    size_t Count() const {
        size_t n = 0;
        for (const auto& e : handlers) n += e.second.removed ? 0 : 1;
        return n;
    }
};

// Copied table: each fire calls a snapshot. A handler whose connection is
// destroyed during the fire is marked dead through the entry the snapshot shares.
template <typename A>
struct CopiedTable {
    struct Entry {
        std::function<void(const A&)> handler;
        bool alive = true;
    };
    std::map<int, std::shared_ptr<Entry>> handlers;
    int nextId = 0;

    int Subscribe(std::function<void(const A&)> handler) {
        handlers.emplace(++nextId, std::make_shared<Entry>(Entry{std::move(handler)}));
        return nextId;
    }
    // A bare unsubscribe leaves a running fire's copy as it is.
    void Unsubscribe(int id) { handlers.erase(id); }
    void Disconnect(int id) {
        auto it = handlers.find(id);
        if (it == handlers.end()) return;
        it->second->alive = false;
        handlers.erase(it);
    }
    void Fire(const A& args) {
        if (handlers.empty()) return;
        std::vector<std::shared_ptr<Entry>> copy;
        copy.reserve(handlers.size());
        for (const auto& e : handlers) copy.push_back(e.second);
        for (const auto& e : copy) {
            if (e->alive) e->handler(args);
        }
    }
    size_t Count() const { return handlers.size(); }
};
}  // namespace detail

template <typename A, typename D = typename A::Policy>
class Event : public A {
    static_assert(std::is_same_v<D, typename A::Policy>, "an event's policy is fixed by its record");
    static_assert(std::is_same_v<D, Dispatcher> || std::is_same_v<D, SafeDispatcher>);

public:
    using Args = A;
    using Handler = std::function<void(const A&)>;

    explicit Event(const A& args) : A(args) {}

    // The new handler's id (1, 2, ... never reused); 0 when a live-table event is
    // firing (the handler is not added).
    static int Subscribe(Handler handler) { return Table().Subscribe(std::move(handler)); }
    static void Unsubscribe(int id) { Table().Unsubscribe(id); }
    static void Fire(const A& args) { Table().Fire(args); }
    static void Post(const A& args) {
        static_assert(alignof(Event) <= Dispatcher::kArgAlign);
        Dispatcher& dispatcher = Dispatcher::Instance();
        Event* stored = new (dispatcher.AllocateArgs(sizeof(Event))) Event(args);
        dispatcher.Enqueue({&CallStored, std::is_trivially_destructible_v<Event> ? nullptr : &DestroyStored, stored});
    }
    // Fires this stored copy to the handlers registered now.
    void FireStored() const { Fire(*this); }

    static size_t HandlerCount() { return Table().Count(); }
    static std::vector<int> HandlerIds() {
        std::vector<int> ids;
        for (const auto& e : Table().handlers) ids.push_back(e.first);
        return ids;
    }

private:
    friend class EventConnection;
    using TableType = std::conditional_t<std::is_same_v<D, Dispatcher>, detail::LiveTable<A>, detail::CopiedTable<A>>;

    // Created on first use, which may be a static initialiser's subscription.
    static TableType& Table() {
        static TableType table;
        return table;
    }
    static void Disconnect(int id) { Table().Disconnect(id); }
    static void CallStored(void* record) { static_cast<Event*>(record)->FireStored(); }
    static void DestroyStored(void* record) { static_cast<Event*>(record)->~Event(); }
};

// One subscription for the connection's lifetime: subscribed at construction,
// unsubscribed at destruction (and then never called again, not even by a fire
// already running).
class EventConnection {
public:
    EventConnection() = default;
    template <typename A>
    explicit EventConnection(void (*handler)(const A&))
        : id_(Event<A>::Subscribe(handler)), disconnect_(&Event<A>::Disconnect) {}
    template <typename A, typename Owner>
    EventConnection(Owner* owner, void (Owner::*handler)(const A&))
        : id_(Event<A>::Subscribe([owner, handler](const A& args) { (owner->*handler)(args); })),
          disconnect_(&Event<A>::Disconnect) {}
    // Any callable: EventConnection::Connect<EventExitArgListType>([](const auto&) {...}).
    template <typename A, typename F>
    static EventConnection Connect(F&& handler) {
        EventConnection c;
        c.id_ = Event<A>::Subscribe(std::forward<F>(handler));
        c.disconnect_ = &Event<A>::Disconnect;
        return c;
    }

    EventConnection(EventConnection&& other) noexcept
        : id_(std::exchange(other.id_, 0)), disconnect_(std::exchange(other.disconnect_, nullptr)) {}
    EventConnection& operator=(EventConnection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            id_ = std::exchange(other.id_, 0);
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    ~EventConnection() { Disconnect(); }

    void Disconnect() {
        if (id_ != 0 && disconnect_) disconnect_(id_);
        id_ = 0;
    }
    int Id() const { return id_; }

private:
    int id_ = 0;
    void (*disconnect_)(int) = nullptr;
};

}  // namespace orvel

#pragma once
// Node handler tables: per owner kind (a layer kind), the element names its
// definition file may hold, each with a handle function, an optional accept
// test and a serial flag. The tables of a kind chain to the table of its base
// kind (NodeHandlerChain<Kind>::Next); the loader offers each element to the
// chain from the owner's own kind down, first taker wins. Tables are created
// on first use (static initialisers may register in any order), the base
// kind's first, and are destroyed at exit. Main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/core/elementsource.h"
#include "framework/core/xmlreader.h"

namespace orvel {

class LayerLoaderBase;

// What a handler keeps for its element between loading steps. The loader owns
// it: it is deleted when the element reports done or the loader goes away.
class ElementState {
public:
    virtual ~ElementState() = default;
};
using ElementStatePtr = std::unique_ptr<ElementState>;

// The chain: specialise with `using Next = BaseKind;` for each derived kind.
template <typename Kind>
struct NodeHandlerChain {
    using Next = void;
};

class NodeHandlerBase {
public:
    virtual ~NodeHandlerBase() = default;
    // owner is the owner as this table's kind, type-erased by the loader.
    virtual bool BeginElement(XmlNode* element, void* owner, bool* serial) const = 0;
    virtual bool HandleElement(XmlNode* element, void* owner, LayerLoaderBase& loader,
                               ElementStatePtr& state) const = 0;
    // Whether the table has an entry of that name, whatever its accept test says.
    virtual bool Knows(const XmlNode* element) const = 0;
};

template <typename Kind>
class NodeHandler : public NodeHandlerBase {
public:
    // True while the element needs more steps, false when it is done.
    using Handle = std::function<bool(XmlNode* element, Kind* owner, LayerLoaderBase& loader, ElementStatePtr& state)>;
    // Whether this table takes the element in the owner's current situation.
    using Accept = std::function<bool(XmlNode* element, Kind* owner)>;
    struct Entry {
        Handle handle;
        Accept accept;
        bool serial = false;
    };

    static NodeHandler& Instance() {
        static NodeHandler table;
        return table;
    }

    // Inserts or replaces the entry; returns the number of entries.
    int32_t Register(std::string_view name, Handle handle, Accept accept = {}, bool serial = false,
                     const char* file = __builtin_FILE()) {
        entries_[std::string(name)] = Entry{std::move(handle), std::move(accept), serial};
        NoteElementSource(this, name, file);
        return static_cast<int32_t>(entries_.size());
    }
    // Removes the entry of that name (a registration made for a while, such as a
    // test's own element); false when there is none.
    bool Unregister(std::string_view name) { return entries_.erase(std::string(name)) > 0; }
    size_t Size() const { return entries_.size(); }
    // The element names, in name order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, entry] : entries_) names.push_back(name);
        return names;
    }

    bool BeginElement(XmlNode* element, Kind* owner, bool* serial) const {
        const Entry* entry = Find(element);
        if (!entry || (entry->accept && !entry->accept(element, owner))) return false;
        if (serial) *serial = entry->serial;
        return true;
    }
    bool BeginElement(XmlNode* element, void* owner, bool* serial) const override {
        return BeginElement(element, static_cast<Kind*>(owner), serial);
    }
    bool HandleElement(XmlNode* element, void* owner, LayerLoaderBase& loader, ElementStatePtr& state) const override {
        const Entry* entry = Find(element);
        return entry && entry->handle && entry->handle(element, static_cast<Kind*>(owner), loader, state);
    }
    bool Knows(const XmlNode* element) const override { return Find(element) != nullptr; }

private:
    using BaseKind = typename NodeHandlerChain<Kind>::Next;

    NodeHandler() {
        if constexpr (!std::is_void_v<BaseKind>) {
            static_assert(std::is_convertible_v<Kind*, BaseKind*>, "a chain runs from a kind to its base kind");
            // The base kind's table first, so it outlives this one at exit.
            NodeHandler<BaseKind>::Instance();
        }
    }
    const Entry* Find(const XmlNode* element) const {
        auto it = entries_.find(std::string_view(element->GetName()));
        return it == entries_.end() ? nullptr : &it->second;
    }

    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace orvel

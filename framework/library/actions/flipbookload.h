#pragma once
// The flipbook loading actions: cache_object loads (and pins) flipbook data
// ahead of its use, set_flipbook gives data to a flipbook sprite; both wait,
// tick by tick, until the data has loaded.

#include <cstdint>

#include "framework/actions/action.h"
#include "framework/actions/referencestring.h"
#include "framework/core/xmlreader.h"

namespace orvel {
namespace actions {

// Pins the data (locked with `lock`; a lock stays) and waits while it loads.
// The slot holds a link to the data while it waits.
class CacheObject : public Action {
public:
    explicit CacheObject(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override;

private:
    ValueString path_;
    ValueString object_;
    bool lock_ = false;
};

// An empty `object` clears the flipbook's data at once; otherwise the data is
// installed once loaded, with `mode` when one is given. The slot holds
// {the flipbook, not owned; the data} while it waits.
class SetFlipbook : public Action {
public:
    explicit SetFlipbook(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void** state) override;
    bool RefersTo(const Context* context, void** state, const ActionRefKey& key) override;

private:
    ObjectRef sprite_;
    ValueString path_;
    ValueString object_;
    int32_t mode_ = 0;
    EasingFunction easing_ = nullptr;
};

}  // namespace actions
}  // namespace orvel

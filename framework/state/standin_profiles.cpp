/*
 * Hands callers one function-local instance, built on first use, whose all-found list each set
 * call replaces.
 */
#include "framework/state/standin_profiles.h"

#include "framework/actions/actionlist.h"

namespace orvel {

void profileSections::ItemList::SetAllFoundActions(SharedPtr<ActionList> list) { allFound_ = std::move(list); }

profileSections::ItemList* GetItemListSection() {
    static profileSections::ItemList list;
    return &list;
}

}  // namespace orvel

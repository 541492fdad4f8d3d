#pragma once
// Stand-in for the item-list profile section until levels and item lists land:
// the screen's all-found list is kept here.

#include "framework/core/sharedptr.h"

namespace orvel {

class ActionList;

namespace profileSections {

class ItemList {
public:
    void SetAllFoundActions(SharedPtr<ActionList> list);
    const SharedPtr<ActionList>& GetAllFoundActions() const { return allFound_; }

private:
    SharedPtr<ActionList> allFound_;
};

}  // namespace profileSections

profileSections::ItemList* GetItemListSection();

}  // namespace orvel

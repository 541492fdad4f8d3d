/*
 * Keeps the program-wide table of card tokens and shows them on slot sprites as attached objects.
 * ReadCardToken fills the table; PlaceToken looks a name up and AttachTo makes the attachment,
 * whose data and callbacks hold a plain pointer to the token, so a token must keep its address
 * while a sprite shows it. Display sprites are resolved for the first user and dropped after the
 * last; a token without one stays attached but draws nothing.
 */
#include "framework/puzzles/cards/cardtokens.h"

#include <map>
#include <memory>
#include <vector>

#include "framework/actions/context.h"
#include "framework/actions/referencestring.h"
#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/core/xmlreader.h"
#include "framework/puzzles/cards/carddisplay.h"
#include "framework/scene/attachedobject.h"
#include "framework/scene/sprite.h"

namespace orvel::cards {

namespace {

struct TokenTable {
    std::map<std::string, std::unique_ptr<CardToken>, std::less<>> byName;
    // Replaced by a later token of their name: slots may still show them.
    std::vector<std::unique_ptr<CardToken>> retired;
    int32_t displayUsers = 0;
};

TokenTable& Tokens() {
    static TokenTable table;
    return table;
}

void ClearTokensAtShutdown(const EventShutdownArgListType&) {
    Tokens().byName.clear();
    Tokens().retired.clear();
    Tokens().displayUsers = 0;
}

EventConnection gTokensGoAtShutdown(&ClearTokensAtShutdown);

void DrawToken(const CardToken& token, const SpriteDrawData& d) {
    Sprite* display = token.displaySprite.Get();
    if (display == nullptr) return;
    DrawDisplayQuad(display, d.position, d.up, FloatPoint(), d.color);
}

// Covers the retired tokens too: they can still hold a stack pointer or a display sprite that has
// to be cleared.
template <typename F>
void ForEachToken(F&& f) {
    for (auto& [name, token] : Tokens().byName) f(*token);
    for (auto& token : Tokens().retired) f(*token);
}

}  // namespace

int32_t TokenAttachmentType() {
    static const int32_t type = NewAttachedObjectType();
    return type;
}

void CardToken::AttachTo(Sprite* slot, Stack* stack) {
    if (slot == nullptr) return;
    if (singleton) {
        // The old attachment goes before the new holder is stored, because DetachTokenFromSprite
        // clears both holder fields. Stored first, the new place would be lost.
        if (Sprite* holder = holderSprite.Get()) DetachTokenFromSprite(holder, this);
        holderSprite = slot;
        holderStack = stack;
    }
    AttachedObject* object = AttachedObject::Create(TokenAttachmentType(), std::string(), this);
    object->SetDrawAfterCallback([this](Sprite*, const AttachedObject*, SpriteDrawData& d) { DrawToken(*this, d); });
    // Also covers a detach that did not start in this file. For a token that is no singleton the
    // holder is null, so ForgetHolder changes nothing.
    object->SetDetachCallback([this](Sprite* host, const AttachedObject* o) {
        ForgetHolder(host, nullptr);
        AttachedObject::Destroy(const_cast<AttachedObject*>(o));
    });
    slot->Attach(object);
}

void CardToken::ForgetHolder(const Sprite* slot, const Stack* stack) {
    if (slot != nullptr && holderSprite.Raw() == slot) {
        holderSprite = nullptr;
        holderStack = nullptr;
    }
    // The slot sprite may outlive its stack: the token stays detachable from it.
    if (stack != nullptr && holderStack == stack) holderStack = nullptr;
}

void ReadCardToken(XmlNode* element) {
    auto token = std::make_unique<CardToken>();
    token->name = element->GetAttributeOr("name", "");
    token->display = element->GetAttributeOr("display", "");
    element->ReadBool("singleton", token->singleton, false);
    // The reference stays valid while the old token moves to the retired list, since only the
    // map's value changes. The object itself does not move, so attachments made earlier still
    // point at it.
    std::unique_ptr<CardToken>& slot = Tokens().byName[token->name];
    if (slot) Tokens().retired.push_back(std::move(slot));
    slot = std::move(token);
}

CardToken* FindCardToken(std::string_view name) {
    auto it = Tokens().byName.find(name);
    return it != Tokens().byName.end() ? it->second.get() : nullptr;
}

void ForgetTokenHolder(const Stack* stack) {
    ForEachToken([stack](CardToken& token) { token.ForgetHolder(nullptr, stack); });
}

void AcquireTokenDisplays(const Context& context) {
    // Only the step from 0 to 1 resolves. With two users the second just raises the count to 2,
    // the first release leaves 1 and keeps the sprites, and the second clears them.
    if (Tokens().displayUsers == 0) {
        for (auto& [name, token] : Tokens().byName) {
            token->displaySprite = token->display.empty() ? nullptr : ObjectRef(token->display).Resolve(context);
        }
    }
    ++Tokens().displayUsers;
}

void ReleaseTokenDisplays() {
    // Shutdown sets the count to 0, so a release that comes later must not take it below zero.
    if (Tokens().displayUsers == 0) return;
    if (--Tokens().displayUsers != 0) return;
    ForEachToken([](CardToken& token) { token.displaySprite = nullptr; });
}

int32_t TokenDisplayUsers() { return Tokens().displayUsers; }

CardToken* TokenOnSprite(const Sprite* sprite) {
    if (sprite == nullptr) return nullptr;
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        const AttachedObject* object = sprite->GetAttachedObject(i);
        if (object->GetType() == TokenAttachmentType()) return static_cast<CardToken*>(object->GetData());
    }
    return nullptr;
}

bool DetachTokenFromSprite(Sprite* sprite, CardToken* token) {
    if (sprite == nullptr || token == nullptr) return false;
    for (size_t i = 0; i < sprite->GetAttachedObjectCount(); ++i) {
        AttachedObject* object = sprite->GetAttachedObject(i);
        // Type and data must both match, as a slot may carry attachments of other kinds or of
        // other tokens. The loop returns right after the detach and never goes on over the changed
        // list.
        if (object->GetType() != TokenAttachmentType() || object->GetData() != token) continue;
        sprite->Detach(object);
        token->holderSprite = nullptr;
        token->holderStack = nullptr;
        return true;
    }
    return false;
}

bool PlaceToken(Sprite* slot, Stack* stack, std::string_view name) {
    CardToken* token = FindCardToken(name);
    if (token == nullptr) return false;
    token->AttachTo(slot, stack);
    return true;
}

}  // namespace orvel::cards

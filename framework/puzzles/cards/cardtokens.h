#pragma once
// Card tokens: markers declared by the card_token resource item, put on the
// token slots of card stacks as attachments on the slots' sprites and drawn
// there by their display sprites. A singleton is on one slot at a time and
// moves when placed again. The table owns the tokens until shutdown. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/tracked.h"

namespace orvel {

class Sprite;
class XmlNode;
struct Context;

namespace cards {

class Stack;

class CardToken {
public:
    // A singleton leaves its earlier slot first; every token then gets a new
    // attachment on the slot sprite.
    void AttachTo(Sprite* slot, Stack* stack);
    // Forgets the place when it is the singleton's current one: the slot
    // sprite going forgets both, the stack going only the stack.
    void ForgetHolder(const Sprite* slot, const Stack* stack);

    std::string name;
    std::string display;
    // Set while card games exist; null once the sprite is gone.
    WeakHandle<Sprite> displaySprite;
    bool singleton = false;
    WeakHandle<Sprite> holderSprite;
    Stack* holderStack = nullptr;
};

int32_t TokenAttachmentType();

void ReadCardToken(XmlNode* element);
CardToken* FindCardToken(std::string_view name);
// Every singleton holding a place on the stack forgets it (the stack is going).
void ForgetTokenHolder(const Stack* stack);

void AcquireTokenDisplays(const Context& context);
void ReleaseTokenDisplays();
int32_t TokenDisplayUsers();

// The token of the first token attachment on the sprite, or null.
CardToken* TokenOnSprite(const Sprite* sprite);
// Detaches the first attachment of this token from the sprite; true when one was there.
bool DetachTokenFromSprite(Sprite* sprite, CardToken* token);
// False when no token has the name.
bool PlaceToken(Sprite* slot, Stack* stack, std::string_view name);

}  // namespace cards
}  // namespace orvel

#pragma once
// The card game actions and conditions: they find the card game or stack
// attached to a sprite and call it (start, reset, pass, play, activate, end,
// enable a stack, put tokens on its slots); add_card fills the profile's
// deck. The game's own rules decide what a call does. A game, stack or
// sprite that cannot be found makes them do nothing, without a log line.

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"
#include "framework/actions/referencestring.h"
#include "framework/library/actions/sceneconditions.h"

namespace orvel {

class XmlNode;

namespace cards {
class Game;
class Stack;
}  // namespace cards

namespace actions {

// The stack attached to the sprite, else the game's stack that holds it as a card.
cards::Stack* StackOfSprite(const Sprite* sprite, const cards::Game* game);

// start_card_game: a game under way is left alone.
class StartCardGame : public Action {
public:
    explicit StartCardGame(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef game_;
};

// reset_card_game: the reset follows the resolution of the game's next play.
class ResetCardGame : public Action {
public:
    explicit ResetCardGame(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef game_;
};

class PassTurn : public Action {
public:
    explicit PassTurn(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef game_;
};

// The top card of one stack offered to another; both stacks must belong to
// one game. With end_turn 0 the play does not use up the turn's allowance.
class PlayCard : public Action {
public:
    explicit PlayCard(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef from_;
    ObjectRef to_;
    ObjectRef game_;
    bool endTurn_ = true;
};

// add_card_token (add) and remove_card_token: the true list when a slot took
// (or gave up) the token; neither list without a stack.
class AddCardToken : public Conditional {
public:
    AddCardToken(XmlNode* element, bool add);
    int Execute(const Context* context, void** state) override;
    bool IsAdding() const { return add_; }

private:
    ObjectRef stack_;
    ValueString token_;
    bool add_;
};

// The card on the context's sprite runs its activation in the named game.
class ActivateCard : public Action {
public:
    explicit ActivateCard(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef game_;
};

// Appends the card name to the active profile's deck.
class AddCard : public Action {
public:
    explicit AddCard(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ValueString card_;
};

class EndCardGame : public Action {
public:
    explicit EndCardGame(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    ObjectRef game_;
};

// enable_card_stack (enable) and disable_card_stack: a disabled stack takes no card.
class EnableCardStack : public Action {
public:
    EnableCardStack(XmlNode* element, bool enable);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}
    bool IsEnabling() const { return enable_; }

private:
    ObjectRef stack_;
    bool enable_;
};

// Whether the game allows a play between the two stacks; no branch when a
// stack is missing or the two belong to different games.
class IfCanPlayCard : public SceneCondition {
public:
    explicit IfCanPlayCard(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef from_;
    ObjectRef to_;
    ObjectRef game_;
};

class IfCardHasToken : public SceneCondition {
public:
    explicit IfCardHasToken(XmlNode* element);

protected:
    bool Test(const Context& context, bool& holds) override;

private:
    ObjectRef stack_;
    ValueString token_;
};

}  // namespace actions
}  // namespace orvel

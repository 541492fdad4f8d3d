#pragma once
// Window messages: small notices that windows and scripts send each other.
// They are queued on the window manager, delivered to a target window (or the
// focus window, or the top modal window), travel up the tree, and whatever no
// window takes is handed to the window script. In Lua a message is a full
// userdata holding the message pointer (its metatable is
// "hvMessageMetatable"); a message made in Lua travels the engine side in a
// TLuaMessageWrapper that keeps the userdata alive.

#include <cstdint>

#include "engine/app/script.h"
#include "engine/foundation/tstring.h"

struct lua_State;

namespace CV50 {

class TWindow;
class TMessage;

// A message class's factory; its address is the class's identity token.
using TMessageFactory = TMessage* (*)();

enum TMessageType : int32_t {
    kGeneric = 0,
    kCloseWindow = 1,
    kDefaultAction = 2,
    kButtonPress = 3,
    kPressAnyKey = 4,
    kQuitNow = 5,
    kModalClosed = 6,
    kTextEditChanged = 7,
    kCommandOnly = 8,
    kSliderValChanged = 9,
    kSliderMouseUp = 10,
    kSliderPageUp = 11,
    kSliderPageDown = 12,
    kLowMemoryWarning = 13,  // reserved; nothing sends it
    kUserMessageBase = 1000,
};

// The registry name of the message userdata's metatable.
inline constexpr const char* kMessageMetatableName = "hvMessageMetatable";

class TMessage {
public:
    // The name is copied. A null target means the focus window, else the top
    // modal window.
    explicit TMessage(int32_t type = kGeneric, const TString& name = TString(), TWindow* target = nullptr);
    TMessage(const TMessage&) = delete;
    TMessage& operator=(const TMessage&) = delete;

    // Builds a kGeneric message with no name and no target; its address is
    // TMessage's class token.
    static TMessage* Create();
    static TMessageFactory GetFactory() { return &TMessage::Create; }

    virtual TString GetClassName() const { return TString("TMessage"); }
    virtual bool IsKindOf(TMessageFactory token) const { return token == GetFactory(); }
    virtual bool IsOfType(TMessageFactory token) const { return token == GetFactory(); }
    virtual ~TMessage() = default;

    int32_t GetType() const { return type_; }
    void SetType(int32_t type) { type_ = type; }
    const TString& GetName() const { return name_; }
    void SetName(const TString& name) { name_ = name; }
    TWindow* GetTarget() const { return target_; }
    void SetTarget(TWindow* target) { target_ = target; }

private:
    int32_t type_;
    TString name_;
    TWindow* target_;
};

// Keeps a Lua message userdata alive in the registry, keyed by its address.
class TLuaMessage : public TLuaObjectWrapper {
public:
    explicit TLuaMessage(lua_State* state) : TLuaObjectWrapper(state) {}
};

// A message made in Lua, posted to the engine side. Type, name and target are
// copies of the wrapped message's; the wrapped one stays Lua's.
class TLuaMessageWrapper : public TMessage {
public:
    // Takes (pops) the message userdata on top of the stack.
    explicit TLuaMessageWrapper(lua_State* state);
    ~TLuaMessageWrapper() override = default;

    static TMessage* Create();
    static TMessageFactory GetFactory() { return &TLuaMessageWrapper::Create; }

    TString GetClassName() const override { return TString("TLuaMessageWrapper"); }
    bool IsKindOf(TMessageFactory token) const override { return token == GetFactory() || TMessage::IsKindOf(token); }
    // TMessage's answer: the wrapper's own token is not accepted.
    bool IsOfType(TMessageFactory token) const override { return TMessage::IsOfType(token); }

    // The Lua side's message (still owned by Lua); null when the value held is
    // not a message.
    TMessage* GetLuaMessage() const;
    // Pushes the wrapped userdata (the very value that was posted).
    void PushValue() const;

private:
    // held: the message in the userdata on top of the stack (null: none).
    TLuaMessageWrapper(lua_State* state, const TMessage* held);

    TLuaMessage luaMessage_;
};

// Pushes a new userdata holding the message (a full pointer) with the
// registry's message metatable; Lua owns the message from then on.
void PushMessage(lua_State* state, TMessage* message);
// The message held by the userdata at the index; null for nil or any value
// that is not a message userdata.
TMessage* ToMessage(lua_State* state, int index);

}  // namespace CV50

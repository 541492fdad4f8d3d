/*
 * Splits reference texts into scope, layer, sprite and name parts, so that later lookups start
 * from ready pieces. ValueString::Parse is the bottom step: it keeps the text and flags the tokens
 * in it. The other parsers cut at '~', ':' or a leading '*' and pass the pieces down, first
 * dropping the parts of an earlier parse. Two shared flags, set from the system configuration, can
 * make bare list and set names global.
 */
#include "framework/actions/referencestring.h"

#include "framework/core/events.h"
#include "framework/core/xmlreader.h"

namespace orvel {

namespace {

// One for list references and one for set references, both from the same setting.
bool gListDefaultGlobal = false;
bool gSetDefaultGlobal = false;

// Each load sets the flags anew: a null configuration or one without an actions element turns them
// off.
void OnLoadSysConfig(const EventLoadSysConfigArgListType& args) {
    bool allow = false;
    if (args.sysConfig) {
        if (XmlNode* actions = args.sysConfig->FindChild("actions"))
            actions->ReadBool("allow_default_global", allow, false);
    }
    SetAllowDefaultGlobal(allow);
}

const int gSysConfigConnection = EventLoadSysConfig::Subscribe(&OnLoadSysConfig);

// The position of the first ':' before the first '~', or npos.
size_t ScopeColon(std::string_view text) {
    size_t c = text.find(':');
    size_t t = text.find('~');
    return c != std::string_view::npos && (t == std::string_view::npos || c < t) ? c : std::string_view::npos;
}

}  // namespace

size_t ReplaceAll(std::string& text, std::string_view token, std::string_view replacement) {
    // An empty token would be found at every position and the loop would never end.
    if (token.empty()) return 0;
    size_t count = 0;
    size_t pos = text.find(token);
    while (pos != std::string::npos) {
        text.replace(pos, token.size(), replacement);
        ++count;
        // Resuming behind the inserted text makes "a" to "aa" end: "aa" becomes "aaaa" with a
        // count of 2.
        pos = text.find(token, pos + replacement.size());
    }
    return count;
}

bool GetAllowDefaultGlobal() { return gListDefaultGlobal; }
void SetAllowDefaultGlobal(bool allow) {
    gListDefaultGlobal = allow;
    gSetDefaultGlobal = allow;
}

// ValueString

void ValueString::Parse(std::string_view text) {
    text_.assign(text);
    flags_ = 0;
    // Past this line the text holds a '(' and so is not empty, which front() and back() need.
    if (text.find('(') == std::string_view::npos) return;
    if (text.front() == '(' && text.back() == ')') {
        for (size_t i = 0; i < kValueTokens.size(); ++i) {
            if (text == kValueTokens[i]) {
                flags_ = uint16_t(1u << i);
                return;
            }
        }
    }
    for (size_t i = 0; i < kValueTokens.size(); ++i) {
        // "(layer)" alone has index 2 and gives 0x0004, while "bg_(layer)" gives 0x0400.
        // "(layer)(top)" equals no single token, so it ends here with 0x2400.
        if (text.find(kValueTokens[i]) != std::string_view::npos) flags_ |= uint16_t(0x100u << i);
    }
}

// ObjectRef

void ObjectRef::Parse(std::string_view text) {
    path_.clear();
    size_t t = text.find('~');
    std::string_view head = text.substr(0, t);
    // "hud:hero~hand~ring" gives scope hud, name hero and path hand, ring. In "hero~a:b" the colon
    // comes after the '~' and stays in the path piece.
    size_t c = ScopeColon(text);
    if (c == std::string_view::npos) {
        scope_.Clear();
        name_.Parse(head);
    } else {
        scope_.Parse(head.substr(0, c));
        name_.Parse(head.substr(c + 1));
    }
    while (t != std::string_view::npos) {
        size_t next = text.find('~', t + 1);
        path_.emplace_back(text.substr(t + 1, next == std::string_view::npos ? std::string_view::npos : next - t - 1));
        t = next;
    }
}

void ObjectRef::Clear() {
    scope_.Clear();
    name_.Clear();
    path_.clear();
}

// LayerRef

void LayerRef::Parse(std::string_view text) {
    size_t t = text.find('~');
    if (t == std::string_view::npos) {
        sprite_.Clear();
        name_.Parse(text);
    } else {
        sprite_.Parse(text.substr(0, t));
        name_.Parse(text.substr(t + 1));
    }
}

// ActionListRef

void ActionListRef::Parse(std::string_view text, bool allowDefaultGlobal) {
    global_ = !text.empty() && text.front() == ':';
    sprite_.Clear();
    layer_ = LayerRef();
    size_t t = text.find('~');
    size_t c = text.find(':');
    if (t != std::string_view::npos) {
        // "~open" has nothing before the '~', so the "(sprite)" token at index 4 stands in for it;
        // reordering kValueTokens would break this.
        sprite_.Parse(t == 0 ? kValueTokens[4] : text.substr(0, t));
        name_.Parse(text.substr(t + 1));
    } else if (c != std::string_view::npos) {
        if (!global_) layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
        // Only a bare name takes the default, and only if the caller allows it. The flag is read
        // now, so a later change leaves parsed references as they are.
        global_ = allowDefaultGlobal && gListDefaultGlobal;
    }
}

// ActionSetRef

void ActionSetRef::Parse(std::string_view text, bool allowDefaultGlobal) {
    layer_ = LayerRef();
    name_.Clear();
    global_ = false;
    viaSprite_ = !text.empty() && text.front() == '*';
    if (viaSprite_) {
        sprite_.Parse(text.substr(1));
        return;
    }
    sprite_.Clear();
    global_ = !text.empty() && text.front() == ':';
    size_t c = text.find(':');
    if (c != std::string_view::npos) {
        // A '~' is left to LayerRef here: "hero~door:open" is the set open on the layer bound as
        // door to hero. ActionListRef cuts at the '~' first and would take "door:open" as the
        // name.
        if (!global_) layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
        global_ = allowDefaultGlobal && gSetDefaultGlobal;
    }
}

// SpriteSetRef

void SpriteSetRef::Parse(std::string_view text) {
    sprite_.Clear();
    layer_ = LayerRef();
    viaSprite_ = false;
    size_t t = text.find('~');
    size_t c = text.find(':');
    if (t != std::string_view::npos) {
        // Records that a '~' was present, which an empty sprite_ could not show for a text such as
        // "~name".
        viaSprite_ = true;
        sprite_.Parse(text.substr(0, t));
        name_.Parse(text.substr(t + 1));
    } else if (c != std::string_view::npos) {
        layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
    }
}

// ActionSequenceRef

void ActionSequenceRef::Parse(std::string_view text) {
    layer_ = LayerRef();
    global_ = !text.empty() && text.front() == ':';
    size_t c = text.find(':');
    if (global_) {
        // A leading ':' is the sole way to a global sequence; allow_default_global is not
        // consulted.
        name_.Parse(text.substr(1));
    } else if (c != std::string_view::npos) {
        layer_.Parse(text.substr(0, c));
        name_.Parse(text.substr(c + 1));
    } else {
        name_.Parse(text);
    }
}

}  // namespace orvel

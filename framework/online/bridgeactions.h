#pragma once
// The actions that reach the engine's online services from the data files
// (metrics keys, the cross-sell dialog, Flash movies). They look metric names
// up in the tables of framework/game/metrictables.h. The seven element names
// are registered once at start-up. Main thread only.

#include <string>

#include "framework/actions/action.h"
#include "framework/library/actions/conditional.h"

namespace orvel {
namespace corvane {

// "increment_glimmet_value" name: adds 1 to the stored number of the key.
class IncrementGlimmetValue : public Action {
public:
    explicit IncrementGlimmetValue(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
};

// "set_glimmet_enum" name value: stores the enumeration's text for the value.
class SetGlimmetEnum : public Action {
public:
    explicit SetGlimmetEnum(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
    std::string value_;
};

// "record_glimmet_event" name: the pointer's position as "XCoordinate" and
// "YCoordinate", then the event's keys as one metrics block.
class RecordGlimmetEvent : public Action {
public:
    explicit RecordGlimmetEvent(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    void Stop(const Context*, void**) override {}

private:
    std::string name_;
};

// "if_glimmet": the true branch when the configuration flag glimmet is set.
class IfGlimmet : public actions::Conditional {
public:
    explicit IfGlimmet(XmlNode* element) : Conditional(element, true) {}
    int Execute(const Context* context, void** state) override;
};

// "if_has_cross_sell": the true branch when "xsell/xsell.lua" exists.
class IfHasCrossSell : public actions::Conditional {
public:
    explicit IfHasCrossSell(XmlNode* element) : Conditional(element, true) {}
    int Execute(const Context* context, void** state) override;
};

// "show_cross_sell": opens the cross-sell dialog and waits until it closed,
// with the framework's input blocked meanwhile. Stop frees the input too:
// otherwise a transition while the dialog is open would leave the framework
// window deaf and blank for the rest of the run.
class ShowCrossSell : public Action {
public:
    explicit ShowCrossSell(XmlNode* /*element*/) {}
    int Execute(const Context* context, void** state) override;
    void Stop(const Context* context, void** state) override;
};

// "play_swf" name wait: plays a movie, detached unless wait is a non-zero
// number; the failed list runs when it cannot start, the complete list when it
// ended. Its run state is the movie's TFlashHost.
class PlaySWF : public Action {
public:
    explicit PlaySWF(XmlNode* element);
    int Execute(const Context* context, void** state) override;
    // Deletes the host, which stops the movie; runs no list.
    void Stop(const Context* context, void** state) override;

private:
    std::string name_;
    bool detach_ = true;
    SharedPtr<ActionList> complete_;
    SharedPtr<ActionList> failed_;
};

}  // namespace corvane

}  // namespace orvel

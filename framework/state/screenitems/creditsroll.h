#pragma once
// The credits roll screen item: reads a credits text file into lines of one
// centred part or two side parts, each a heading ("[...]") or a name, and on
// each line event shows the next line by cloning one of four template text
// sprites of the screen, placed and coloured as its template, and running a
// list on the clone (the list moves and fades it); when a clone's list ends,
// also within the run's first call, the clone is removed. start_credits,
// next_credit and stop_credits drive it through three events. Every run it
// starts carries the roll's own tag, never reused, so a run ending after the
// roll is gone finds nothing to do.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/actionlist.h"
#include "framework/core/event.h"
#include "framework/core/filerequest.h"
#include "framework/core/sharedptr.h"
#include "framework/core/tracked.h"

namespace orvel {

class Layer;
class LayerLoaderBase;
class Sprite;
class XmlNode;
struct EventDestroyingLayerArgListType;
struct EventRollCreditsLineArgListType;
struct EventRollCreditsStartArgListType;
struct EventRollCreditsStopArgListType;

namespace screenitems {

struct CreditsLine {
    std::u16string left;
    bool leftHeading = false;
    std::u16string right;
    bool rightHeading = false;
    bool twoParts = false;
};

// The lines of a credits file's bytes: each line end (CR, LF or CR LF) ends one
// line; text after the last line end is not a line.
std::vector<CreditsLine> ParseCredits(std::string_view bytes);

class CreditsRoll : public Tracked {
public:
    // Null (with a warning) when an attribute is missing; requests the file.
    static CreditsRoll* Create(XmlNode* element, Layer* screen);
    ~CreditsRoll() override;
    CreditsRoll(const CreditsRoll&) = delete;
    CreditsRoll& operator=(const CreditsRoll&) = delete;

    // Reads and parses the file once; true while it should be called again.
    bool Load();
    // Takes the bytes as the file's text instead (the file is not read).
    void LoadText(std::string_view bytes);
    void Start();
    void ShowLine();
    // Every clone's run ends now with its completion: each clone is removed.
    void Stop();

    const std::vector<CreditsLine>& GetLines() const { return lines_; }
    size_t GetCurrentLine() const { return current_; }
    static size_t LiveCount();

private:
    CreditsRoll() = default;
    bool Build(XmlNode* element, Layer* screen);
    // Clones the template, places it and runs the list on it: the clone while
    // its list waits, null when nothing shows or the list ended at once (the
    // clone is gone then). shown is set once a clone was made.
    Sprite* ShowText(const std::u16string& text, bool centred, bool heading, const SharedPtr<ActionList>& list,
                     bool& shown);
    void OnStart(const EventRollCreditsStartArgListType& args);
    void OnLine(const EventRollCreditsLineArgListType& args);
    void OnStop(const EventRollCreditsStopArgListType& args);
    void OnDestroyingLayer(const EventDestroyingLayerArgListType& args);

    std::vector<CreditsLine> lines_;
    std::string path_;
    Layer* screen_ = nullptr;
    WeakHandle<Sprite> centerSection_;
    WeakHandle<Sprite> centerName_;
    WeakHandle<Sprite> sideSection_;
    WeakHandle<Sprite> sideName_;
    SharedPtr<ActionList> leftList_;
    SharedPtr<ActionList> centerList_;
    SharedPtr<ActionList> rightList_;
    size_t current_ = 0;
    WeakHandle<Sprite> lastShown_;
    FileRequestId request_ = 0;
    bool loaded_ = false;
    void* tag_ = nullptr;
    EventConnection startConnection_;
    EventConnection lineConnection_;
    EventConnection stopConnection_;
    EventConnection layerConnection_;
};

bool CreateCreditsRoll(XmlNode* element, Layer* screen, LayerLoaderBase& loader, void** slot);

}  // namespace screenitems
}  // namespace orvel

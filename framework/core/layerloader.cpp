/*
 * Walks the elements of a parsed definition file a step at a time, on a stack of frames, one for
 * each list of siblings being offered. Walk offers siblings to the handler chain until the top
 * frame has none to give; ProcessPending calls that frame's unfinished elements again in the next
 * step, and Advance ends finished frames and runs their completions. Frames opened by WhenReady
 * wait in newFrames_ until Advance moves them, so references into frames_ stay valid while
 * handlers run.
 */
#include "framework/core/layerloader.h"

#include <set>
#include <string>
#include <utility>

#include "engine/foundation/log.h"

namespace orvel {

namespace {

// (file, element name) pairs already reported as unknown.
std::set<std::pair<std::string, std::string>>& WarnedUnknown() {
    static std::set<std::pair<std::string, std::string>> warned;
    return warned;
}

}  // namespace

void ForgetUnknownElementWarnings() { WarnedUnknown().clear(); }

LayerLoaderBase::~LayerLoaderBase() { Abandon(); }

void LayerLoaderBase::Abandon() {
    // States first: they may refer to elements of the document.
    newFrames_.clear();
    frames_.clear();
    if (request_) CancelFileRequest(request_);
    request_ = 0;
    if (document_) ReleaseXmlDocument(document_);
    document_ = 0;
    root_ = nullptr;
}

void LayerLoaderBase::WhenReady(XmlNode* element, Completion done) {
    // A null element counts as one without children, so the walk of an unreadable file completes
    // here, before a frame exists.
    if (!element || !element->HasChildren()) {
        if (done) done();
        return;
    }
    Frame frame;
    frame.current = element->FirstChild();
    frame.done = std::move(done);
    newFrames_.push_back(std::move(frame));
}

size_t LayerLoaderBase::PendingCount() const {
    size_t n = 0;
    for (const Frame& f : frames_) n += f.pending.size() + (f.deferred ? 1 : 0);
    return n;
}

XmlNode* LayerLoaderBase::CurrentNode() const {
    if (frames_.empty()) return nullptr;
    const Frame& top = frames_.back();
    if (top.waiting || top.deferred) return nullptr;
    return top.current;
}

bool LayerLoaderBase::OfferNode(XmlNode* element, const NodeHandlerBase& table, void* owner) {
    bool serial = false;
    if (!table.BeginElement(element, owner, &serial)) return false;
    Frame& top = frames_.back();
    // The position moves on before the handler runs, so the element is offered once however many
    // steps it takes.
    top.current = element->NextSibling();
    PendingElement pending{&table, owner, element, nullptr};
    if (serial) {
        // CurrentNode gives nothing while deferred is set, so the siblings after a serial element
        // wait too.
        top.deferred = std::move(pending);
        return true;
    }
    // The handler may open frames (into newFrames_), never touch frames_.
    if (table.HandleElement(element, owner, *this, pending.state)) frames_.back().pending.push_back(std::move(pending));
    return true;
}

void LayerLoaderBase::SkipNode() {
    if (!frames_.empty() && frames_.back().current) frames_.back().current = frames_.back().current->NextSibling();
}

void LayerLoaderBase::WarnUnknown(const XmlNode* element) const {
    if (KnownAlongChain(element)) return;
    if (WarnedUnknown().emplace(path_.CStr(), element->GetName()).second)
        CV50::DebugLog(CV50::FormatArgs("Warning: unknown element %s in %s", element->GetName(), path_.CStr()));
}

void LayerLoaderBase::ProcessPending() {
    if (!frames_.empty()) {
        Frame& top = frames_.back();
        // Sampled before the calls below: if the last working element finishes in this step, a
        // deferred one starts only in the next.
        bool hadPending = !top.pending.empty();
        for (size_t i = 0; i < top.pending.size();) {
            PendingElement& p = top.pending[i];
            if (p.table->HandleElement(p.element, p.owner, *this, p.state)) {
                ++i;
            } else {
                // Erasing deletes the element's state; i stays, as the following element has moved
                // into its place.
                top.pending.erase(top.pending.begin() + static_cast<ptrdiff_t>(i));
            }
        }
        if (top.pending.empty()) top.waiting = false;
        if (top.deferred && !hadPending) {
            PendingElement serial = std::move(*top.deferred);
            top.deferred.reset();
            if (serial.table->HandleElement(serial.element, serial.owner, *this, serial.state)) {
                top.pending.push_back(std::move(serial));
                top.waiting = true;
            }
        }
    }
    Advance();
}

void LayerLoaderBase::Advance() {
    for (;;) {
        for (Frame& f : newFrames_) frames_.push_back(std::move(f));
        newFrames_.clear();
        while (!frames_.empty()) {
            Frame& top = frames_.back();
            if (top.current || !top.pending.empty() || top.deferred) break;
            // Taken out first, since popping destroys the frame, and the completion may itself
            // open frames or finish the load.
            Completion done = std::move(top.done);
            frames_.pop_back();
            if (done) done();
            if (done_) return;
        }
        // A completion may have opened frames.
        if (newFrames_.empty()) return;
    }
}

void LayerLoaderBase::Walk() {
    for (;;) {
        while (XmlNode* element = CurrentNode()) {
            if (!OfferAlongChain(element)) {
                WarnUnknown(element);
                SkipNode();
            }
        }
        // Children opened by a handler get onto the stack here and are offered in this same step.
        Advance();
        if (done_ || !CurrentNode()) return;
    }
}

}  // namespace orvel

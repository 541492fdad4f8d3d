#pragma once
// The incremental loader of one layer's definition file, one Step per tick:
// the first step after the owner's preload requests the file, the next one
// reads and parses it and walks its elements through the owner kind's chain of
// node handler tables. A handler may take several steps (it reports "more" and
// is called again once per step with the state it left); it descends into its
// element's children with WhenReady. When every element has reported done the
// document is released and the owner's OnLoaded (or the finish callback) runs
// once; a file that cannot be opened, read or parsed finishes the same way
// with no elements (one that does not parse is logged with its position). An
// element no table of the chain knows is skipped with one warning per name and
// file; one a table's accept test refuses is skipped silently. Destroying a loader mid-load cancels its request, releases
// its document and deletes its elements' states.
//
// The owner kind provides:
//   bool PreloadStep();                        true while earlier files still load
//   bool HasDataFile() const;
//   CV50::TString GetDefinitionFilePath() const;
//   void ReadRootAttributes(XmlNode* root);
//   void OnLoaded();

#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "engine/foundation/tstring.h"
#include "framework/core/filerequest.h"
#include "framework/core/nodehandler.h"
#include "framework/core/xmlreader.h"

namespace orvel {

// The walk over the elements, whatever the owner kind.
class LayerLoaderBase {
public:
    using Completion = std::function<void()>;

    LayerLoaderBase() = default;
    virtual ~LayerLoaderBase();
    LayerLoaderBase(const LayerLoaderBase&) = delete;
    LayerLoaderBase& operator=(const LayerLoaderBase&) = delete;

    // Offers the element's children (depth first: their frame lies on top) and
    // calls done once all of them have finished; at once when there are none.
    void WhenReady(XmlNode* element, Completion done);
    bool IsDone() const { return done_; }
    // Elements still working in the frames (tests, diagnostics).
    size_t PendingCount() const;

protected:
    struct PendingElement {
        const NodeHandlerBase* table = nullptr;
        void* owner = nullptr;  // the owner as the table's kind
        XmlNode* element = nullptr;
        ElementStatePtr state;
    };
    struct Frame {
        XmlNode* current = nullptr;  // the next child to offer
        std::vector<PendingElement> pending;
        bool waiting = false;  // a serial element of this frame is working
        // The serial element offered here, held back until the elements before
        // it have finished; one per frame, as a nested frame holds its own.
        std::optional<PendingElement> deferred;
        Completion done;
    };

    // The element to offer next: none while the top frame waits for a serial
    // element, holds one not yet started, or is used up.
    XmlNode* CurrentNode() const;
    // Offers the current element to one table; false when the table refuses it.
    bool OfferNode(XmlNode* element, const NodeHandlerBase& table, void* owner);
    void SkipNode();
    // Says once per name and file that no table of the chain knows the element.
    void WarnUnknown(const XmlNode* element) const;
    // Once per step: calls the top frame's working elements, starts a serial
    // element whose frame had nothing working when the step began, then Advance.
    void ProcessPending();
    // Puts the frames opened meanwhile on the stack and ends the finished frames.
    void Advance();
    // Walks the current elements until none is left to offer this step.
    void Walk();
    virtual bool OfferAlongChain(XmlNode* element) = 0;
    // Whether a table of the owner kind's chain knows the element; a walk
    // without a chain cannot tell unknown from refused and answers true.
    virtual bool KnownAlongChain(const XmlNode* element) const { return true; }
    // Cancels the request, releases the document, deletes every state.
    void Abandon();

    std::vector<Frame> frames_;
    std::vector<Frame> newFrames_;
    FileRequestId request_ = 0;
    XmlDocumentId document_ = 0;
    XmlNode* root_ = nullptr;
    bool requested_ = false;
    bool parsed_ = false;
    bool done_ = false;
    CV50::TString path_;
};

// Forgets which unknown elements were reported (a new run of the framework).
void ForgetUnknownElementWarnings();

template <typename Owner>
class LayerLoader : public LayerLoaderBase {
public:
    static constexpr uint32_t kExtraBytes = 100;
    using FinishCallback = std::function<void(Owner*)>;

    explicit LayerLoader(Owner* owner, FinishCallback finish = {}) : owner_(owner), finish_(std::move(finish)) {}
    ~LayerLoader() override { Abandon(); }

    Owner* GetLayer() const { return owner_; }

    // True while loading goes on; false once loaded, also on every later call.
    bool Step() {
        if (done_) return false;
        if (owner_->PreloadStep()) return true;
        if (!requested_) {
            if (owner_->HasDataFile()) {
                path_ = owner_->GetDefinitionFilePath();
                request_ = RequestFile(path_, &AllocateFileBuffer, kExtraBytes, 4);
            }
            if (request_ == 0) {
                Finish();
                return false;
            }
            requested_ = true;
            return true;
        }
        if (!parsed_) {
            parsed_ = true;
            void* raw = nullptr;
            char* data = nullptr;
            uint32_t size = 0;
            FileRequestId request = request_;
            request_ = 0;
            // A request that is gone counts as an unreadable file: no elements.
            if (PollFileRequest(request, &raw, &data, &size) == kFileDelivered) {
                root_ = ParseXmlFile(path_.CStr(), raw, data, size, &document_);
            }
            if (root_) owner_->ReadRootAttributes(root_);
            WhenReady(root_, [this] { Finish(); });
        }
        ProcessPending();
        if (done_) return false;
        Walk();
        return !done_;
    }

private:
    template <typename Kind>
    bool OfferTo(XmlNode* element) {
        Kind* owner = owner_;
        if (OfferNode(element, NodeHandler<Kind>::Instance(), owner)) return true;
        using Next = typename NodeHandlerChain<Kind>::Next;
        if constexpr (!std::is_void_v<Next>) return OfferTo<Next>(element);
        return false;
    }
    template <typename Kind>
    static bool KnownTo(const XmlNode* element) {
        if (NodeHandler<Kind>::Instance().Knows(element)) return true;
        using Next = typename NodeHandlerChain<Kind>::Next;
        if constexpr (!std::is_void_v<Next>) return KnownTo<Next>(element);
        return false;
    }
    bool OfferAlongChain(XmlNode* element) override { return OfferTo<Owner>(element); }
    bool KnownAlongChain(const XmlNode* element) const override { return KnownTo<Owner>(element); }

    void Finish() {
        done_ = true;
        if (document_) ReleaseXmlDocument(document_);
        document_ = 0;
        root_ = nullptr;
        if (finish_) {
            finish_(owner_);
        } else {
            owner_->OnLoaded();
        }
    }

    Owner* owner_;
    FinishCallback finish_;
};

}  // namespace orvel

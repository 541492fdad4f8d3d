// The filter kinds' rows of the filter table (filter.h).
#include "framework/actions/context.h"
#include "framework/behaviours/attributefilters.h"
#include "framework/behaviours/filter.h"
#include "framework/behaviours/motionfilters.h"

namespace orvel {

namespace {

// Each instantiation is a plain function matching FilterFactory, so its address can go in the
// table. A null context becomes the empty one because Create takes a reference.
template <typename Kind>
Filter* Build(const Context* context, const XmlNode* element) {
    return Kind::Create(context ? *context : kEmptyContext, element);
}

// Once, during static initialisation (README: Conventions, registration).
void RegisterElements() {
    using namespace filters;
    // These strings are the keys AttachFilterToSprite looks up, so renaming one breaks the data
    // that uses it.
    RegisterFilterFactory("dynamic_page", &Build<DynamicPage>);
    RegisterFilterFactory("fade_with_attribute", &Build<FadeWithAttribute>);
    RegisterFilterFactory("fixed_width", &Build<FixedWidth>);
    RegisterFilterFactory("follow_sprite", &Build<FollowSprite>);
    RegisterFilterFactory("in_layer", &Build<InLayer>);
    RegisterFilterFactory("lerp", &Build<Lerp>);
    RegisterFilterFactory("positional_scale", &Build<PositionalScale>);
    RegisterFilterFactory("proximity_attribute", &Build<ProximityAttribute>);
    RegisterFilterFactory("snap_to_angle", &Build<SnapToAngle>);
    RegisterFilterFactory("track_to_attribute", &Build<TrackToAttribute>);
}

// The comma expression runs the registration as a side effect of initialising the constant, which
// itself just holds true.
const bool gRegistered = (RegisterElements(), true);

}  // namespace

}  // namespace orvel

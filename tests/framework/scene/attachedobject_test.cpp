// Attached objects: lookups by name, copies in a layer, a host's teardown, the
// loops that walk a copy of the list, and the holders that outlive what they
// point at (links, copies, a marker's target, redirects, group links, a
// posted attribute event): each reads null, which AddressSanitizer checks.
#include "framework/scene/attachedobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/event.h"
#include "framework/core/events.h"
#include "framework/scene/layer.h"
#include "framework/scene/layerstack.h"
#include "framework/scene/marker.h"
#include "framework/scene/region.h"
#include "framework/scene/sprite.h"

namespace orvel {
namespace {

class PlainLayer : public Layer {
public:
    explicit PlainLayer(std::string name) : Layer(std::move(name), false) {}
    bool IsLoading() const override { return false; }
    bool LoadStep() override { return false; }
};

// A clonable sprite hit by its bounds (a region built in code).
sprites::Region* MakeRegion(Layer* layer, FloatPoint at, const char* name = "") {
    auto* region = new sprites::Region(layer, nullptr, nullptr);
    region->SetName(name);
    region->SetPosition(at);
    return region;
}

TEST(AttachedObjects, OfTwoWithOneNameTheFirstIsFoundRenamedAndDetached) {
    PlainLayer a("a");
    PlainLayer b("b");
    PlainLayer c("c");
    Sprite host;
    const size_t before = AttachedObject::LiveCount();
    host.BindLayer(&a, "x");
    host.BindLayer(&b, "x");
    EXPECT_EQ(host.FindBoundLayer("x"), &a);
    ASSERT_TRUE(host.RenameAttachedObject("x", "y"));
    EXPECT_EQ(host.FindBoundLayer("y"), &a);
    EXPECT_EQ(host.FindBoundLayer("x"), &b);
    host.BindLayer(&c, "x");
    ASSERT_TRUE(host.DetachByName("x"));
    EXPECT_EQ(host.FindBoundLayer("x"), &c);
    EXPECT_FALSE(host.DetachByName("none"));
    EXPECT_FALSE(host.RenameAttachedObject("none", "z"));
    EXPECT_EQ(host.GetAttachedObjectCount(), 2u);
    // Probing another kind answers null.
    EXPECT_EQ(AttachedObject::GetSprite(host.FindAttachedObject("y")), nullptr);
    EXPECT_EQ(AttachedObject::GetSpriteSet(host.FindAttachedObject("y")), nullptr);
    EXPECT_FALSE(AttachedObject::GetActionList(host.FindAttachedObject("y")));
    EXPECT_EQ(AttachedObject::LiveCount(), before + 2);
}

TEST(AttachedObjects, ACopyFollowsItsHostOnlyWithTheFlag) {
    PlainLayer layer("l");
    Sprite* host = MakeRegion(&layer, FloatPoint(10, 10), "host");
    Sprite* tail = MakeRegion(&layer, FloatPoint(0, 0), "tail");
    layer.AppendSprite(host);
    layer.AppendSprite(tail);
    sprites::Region* source = MakeRegion(&layer, FloatPoint(50, 60));
    AttachedObject* still = host->AttachLayerCopy(source, &layer, "still", false);
    AttachedObject* follow = host->AttachLayerCopy(source, &layer, "follow", true);
    delete source;
    Sprite* stillCopy = AttachedObject::GetSprite(still);
    Sprite* followCopy = AttachedObject::GetSprite(follow);
    ASSERT_NE(stillCopy, nullptr);
    ASSERT_NE(followCopy, nullptr);
    // Each copy goes right after the host, at the source's place.
    EXPECT_EQ(layer.GetSprites(), (std::vector<Sprite*>{host, followCopy, stillCopy, tail}));
    EXPECT_EQ(stillCopy->GetPosition().x, 50.0f);
    host->SetPosition(FloatPoint(100, 120));
    host->Update();
    EXPECT_EQ(stillCopy->GetPosition().x, 50.0f);
    EXPECT_EQ(stillCopy->GetPosition().y, 60.0f);
    EXPECT_EQ(followCopy->GetPosition().x, 100.0f);
    EXPECT_EQ(followCopy->GetPosition().y, 120.0f);
}

TEST(AttachedObjects, ADestroyedHostDeletesItsChildrenAndTakesItsCopiesOutOfTheirLayer) {
    PlainLayer layer("l");
    const size_t before = AttachedObject::LiveCount();
    Sprite* host = MakeRegion(&layer, FloatPoint(10, 10), "host");
    layer.AppendSprite(host);
    sprites::Region source(&layer, nullptr, nullptr);
    Sprite* copy = AttachedObject::GetSprite(host->AttachLayerCopy(&source, &layer, "copy", false));
    Sprite* child = AttachedObject::GetSprite(host->AttachSpriteCopy(&source, "child", false));
    ASSERT_NE(child, nullptr);
    WeakHandle<Sprite> copyHandle(copy);
    WeakHandle<Sprite> childHandle(child);
    ASSERT_EQ(layer.GetSprites().size(), 2u);
    ASSERT_TRUE(layer.RemoveSprite(host));
    delete host;
    EXPECT_EQ(copyHandle.Get(), nullptr);
    EXPECT_EQ(childHandle.Get(), nullptr);
    EXPECT_TRUE(layer.GetSprites().empty());
    EXPECT_EQ(AttachedObject::LiveCount(), before);
}

// Host and copy dying together are freed once each, in either order.
TEST(AttachedObjects, ACopyIsDeletedOnlyWhileItsLayerHoldsIt) {
    {
        auto* layer = new PlainLayer("together");
        Sprite* host = MakeRegion(layer, FloatPoint(), "host");
        layer->AppendSprite(host);
        sprites::Region source(layer, nullptr, nullptr);
        host->AttachLayerCopy(&source, layer, "copy", false);
        delete layer;  // the copy (drawn after the host) goes first
    }
    {
        PlainLayer layer("removed");
        Sprite* host = MakeRegion(&layer, FloatPoint(), "host");
        layer.AppendSprite(host);
        sprites::Region source(&layer, nullptr, nullptr);
        Sprite* copy = AttachedObject::GetSprite(host->AttachLayerCopy(&source, &layer, "copy", false));
        // An action took the copy out and deleted it: the host's detach leaves it alone.
        ASSERT_TRUE(layer.RemoveSprite(copy));
        delete copy;
        EXPECT_TRUE(host->DetachByName("copy"));
        EXPECT_EQ(layer.GetSprites().size(), 1u);
    }
    {
        // The copy put ahead of its host: the host dies first and takes it along.
        auto* layer = new PlainLayer("ahead");
        Sprite* host = MakeRegion(layer, FloatPoint(), "host");
        layer->AppendSprite(host);
        sprites::Region source(layer, nullptr, nullptr);
        Sprite* copy = AttachedObject::GetSprite(host->AttachLayerCopy(&source, layer, "copy", false));
        layer->RemoveSprite(host);
        layer->AppendSprite(host);
        ASSERT_EQ(layer->GetSprites().front(), copy);
        delete layer;
    }
}

// Objects the first callback detaches are skipped by every loop over the list.
TEST(AttachedObjects, EveryLoopSkipsObjectsDetachedMeanwhile) {
    struct Loop {
        const char* name;
        void (*set)(AttachedObject*, std::vector<std::string>*, bool detachNext);
        void (*run)(Sprite&);
    };
    static AttachedObject* victim = nullptr;
    auto detachVictim = [](Sprite* host) {
        if (victim) host->Detach(victim);
        victim = nullptr;
    };
    static void (*sDetach)(Sprite*) = +detachVictim;
    const Loop loops[] = {
        {"update",
         [](AttachedObject* o, std::vector<std::string>* seen, bool detach) {
             o->SetUpdateCallback([seen, detach](Sprite* s, const AttachedObject* self) {
                 seen->push_back(self->GetName());
                 if (detach) sDetach(s);
             });
         },
         [](Sprite& s) { s.Update(); }},
        {"pre-draw",
         [](AttachedObject* o, std::vector<std::string>* seen, bool detach) {
             o->SetPreDrawCallback([seen, detach](Sprite* s, const AttachedObject* self) {
                 seen->push_back(self->GetName());
                 if (detach) sDetach(s);
             });
         },
         [](Sprite& s) { s.Draw(); }},
        {"post-draw",
         [](AttachedObject* o, std::vector<std::string>* seen, bool detach) {
             o->SetPostDrawCallback([seen, detach](Sprite* s, const AttachedObject* self) {
                 seen->push_back(self->GetName());
                 if (detach) sDetach(s);
             });
         },
         [](Sprite& s) { s.Draw(); }},
        {"hit test",
         [](AttachedObject* o, std::vector<std::string>* seen, bool detach) {
             o->SetBeforeHitTestCallback(
                 [seen, detach](Sprite* s, const AttachedObject* self, std::string_view, FloatPoint, Sprite*&) {
                     seen->push_back(self->GetName());
                     if (detach) sDetach(s);
                     return false;
                 });
         },
         [](Sprite& s) {
             Sprite* out = nullptr;
             s.FindHit("", FloatPoint(), out);
         }},
    };
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.name);
        std::vector<std::string> seen;
        Sprite host;
        AttachedObject* objects[3];
        for (int i = 0; i < 3; ++i) {
            objects[i] = AttachedObject::Create(NewAttachedObjectType(), std::string(1, char('a' + i)), nullptr);
            loop.set(objects[i], &seen, i == 0);
            objects[i]->SetDetachCallback(
                [](Sprite*, const AttachedObject* o) { AttachedObject::Destroy(const_cast<AttachedObject*>(o)); });
            host.Attach(objects[i]);
        }
        victim = objects[1];
        loop.run(host);
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(host.GetAttachedObjectCount(), 2u);
    }
}

// A sprite's update runs each object's update callback in attach order, then
// the kind's own step: with one object and with two.
TEST(AttachedObjects, AnUpdateRunsEachObjectInAttachOrderThenTheKind) {
    static std::vector<std::string> ran;
    class Kind : public Sprite {
    public:
        void OnUpdate() override { ran.push_back("kind"); }
    };
    for (const size_t count : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(count);
        ran.clear();
        std::vector<std::string> expected;
        Kind host;
        for (size_t i = 0; i < count; ++i) {
            const std::string name(1, char('a' + i));
            AttachedObject* o = AttachedObject::Create(NewAttachedObjectType(), name, nullptr);
            o->SetUpdateCallback([](Sprite*, const AttachedObject* o) { ran.push_back(o->GetName()); });
            o->SetDetachCallback(
                [](Sprite*, const AttachedObject* o) { AttachedObject::Destroy(const_cast<AttachedObject*>(o)); });
            host.Attach(o);
            expected.push_back(name);
        }
        expected.push_back("kind");
        host.Update();
        EXPECT_EQ(ran, expected);
    }
}

// Detaching at the front, in the middle and at the end keeps the others'
// order for lookups and updates.
TEST(AttachedObjects, TheListKeepsAttachOrderAcrossDetachesAnywhere) {
    static std::vector<std::string> ran;
    static AttachedObject* victim = nullptr;
    const AttachedCallback record = [](Sprite* host, const AttachedObject* o) {
        ran.push_back(o->GetName());
        // The first to run takes a later one off: the loop must skip it.
        if (victim && o != victim) {
            AttachedObject* v = victim;
            victim = nullptr;
            host->Detach(v);
        }
    };
    Sprite host;
    const size_t before = AttachedObject::LiveCount();
    for (int i = 0; i < 13; ++i) {
        AttachedObject* o = AttachedObject::Create(NewAttachedObjectType(), std::string(1, char('a' + i)), nullptr);
        o->SetUpdateCallback(record);
        o->SetDetachCallback(
            [](Sprite*, const AttachedObject* o) { AttachedObject::Destroy(const_cast<AttachedObject*>(o)); });
        host.Attach(o);
    }
    for (const char* name : {"a", "f", "m"}) ASSERT_TRUE(host.DetachByName(name));
    ASSERT_TRUE(host.Detach(host.FindAttachedObject("b")));
    const std::string kept = "cdeghijkl";
    ASSERT_EQ(host.GetAttachedObjectCount(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(host.GetAttachedObject(i)->GetName(), kept.substr(i, 1));
    victim = host.FindAttachedObject("k");
    ran.clear();
    host.Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "d", "e", "g", "h", "i", "j", "l"}));
    EXPECT_EQ(host.FindAttachedObject("k"), nullptr);
    EXPECT_EQ(AttachedObject::LiveCount(), before + 8);
}

// A record's data, freed by its detach callback, goes with the record however
// the record goes: detached by the holder, detaching itself in its update, or
// with its destroyed host.
TEST(AttachedObjects, DataGoesWithItsRecord) {
    static int alive = 0;
    struct Data {
        explicit Data(int v) : value(v) { ++alive; }
        ~Data() { --alive; }
        int value;
        std::string text = std::string(40, 'x');  // on the heap: a missed destructor leaks
    };
    struct Case {
        const char* name;
        bool selfDetach;
        bool destroyHost;
    };
    const Case cases[] = {
        {"detached", false, false}, {"detaches itself", true, false}, {"host destroyed", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = AttachedObject::LiveCount();
        auto* host = new Sprite();
        AttachedObject* o = AttachedObject::Create(NewAttachedObjectType(), "data", new Data(7));
        ASSERT_NE(o, nullptr);
        if (c.selfDetach) {
            o->SetUpdateCallback([](Sprite* s, const AttachedObject* self) {
                if (static_cast<Data*>(self->GetData())->value == 7) s->Detach(const_cast<AttachedObject*>(self));
            });
        }
        o->SetDetachCallback([](Sprite*, const AttachedObject* o) {
            delete static_cast<Data*>(o->GetData());
            AttachedObject::Destroy(const_cast<AttachedObject*>(o));
        });
        host->Attach(o);
        EXPECT_EQ(alive, 1);
        if (c.selfDetach) {
            host->Update();
        } else if (!c.destroyHost) {
            host->Detach(o);
        }
        EXPECT_EQ(alive, c.destroyHost ? 1 : 0);
        delete host;
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(AttachedObject::LiveCount(), before);
    }
}

TEST(AttachedObjects, HoldersReadNullOnceTheirTargetsAreGone) {
    PlainLayer layer("holders");
    Sprite host;
    const size_t before = AttachedObject::LiveCount();
    auto* linked = new Sprite();
    auto* boundLayer = new PlainLayer("bound");
    AttachedObject* spriteLink = host.BindSprite(&layer, linked, "sprite");
    host.BindLayer(boundLayer, "layer");
    sprites::Marker marker(&layer, nullptr, nullptr);
    auto* target = MakeRegion(&layer, FloatPoint(5, 5));
    marker.SetSprite(target);
    ASSERT_NE(marker.GetClone(), nullptr);
    auto* group = new Sprite();
    auto* redirectLayer = new PlainLayer("redirect");
    host.SetHitTestRedirect(redirectLayer, group);
    host.SetActionGroup(group);
    host.SetPopupMenu(group);
    // A posted attribute event of a sprite that is gone before the dispatch (the
    // queue emptied first of what earlier tests of the program posted).
    Dispatcher::Instance().DropAll();
    std::vector<Sprite*> delivered;
    int deliveries = 0;
    const int id = EventSpriteAttributeUpdated::Subscribe([&](const EventSpriteAttributeUpdatedArgListType& a) {
        ++deliveries;
        delivered.push_back(a.sprite.Get());
    });
    auto* posting = new Sprite();
    posting->SetAttribute("hp", 3.0f);

    delete linked;
    delete boundLayer;
    delete target;
    delete group;
    delete redirectLayer;
    delete posting;
    Dispatcher::Instance().ProcessQueue();
    EventSpriteAttributeUpdated::Unsubscribe(id);

    Layer* outLayer = nullptr;
    EXPECT_EQ(AttachedObject::GetSprite(spriteLink, &outLayer), nullptr);
    EXPECT_EQ(outLayer, &layer);
    EXPECT_EQ(host.FindBoundLayer("layer"), nullptr);
    EXPECT_EQ(marker.GetTarget(), nullptr);
    EXPECT_EQ(host.GetHitTestRedirectLayer(), nullptr);
    EXPECT_EQ(host.GetHitTestRedirectSprite(), nullptr);
    EXPECT_EQ(host.GetActionGroup(), nullptr);
    EXPECT_EQ(host.GetPopupMenu(), nullptr);
    EXPECT_EQ(deliveries, 1);
    EXPECT_EQ(delivered, (std::vector<Sprite*>{nullptr}));
    // A link to a sprite that is gone still detaches by that sprite.
    EXPECT_TRUE(host.DetachByData(linked));
    EXPECT_EQ(AttachedObject::LiveCount(), before + 1);
}

// A redirect whose drawing layer dies is removed: the sprite draws in its own layer again.
TEST(AttachedObjects, ARedirectWhoseDrawingLayerDiesIsRemoved) {
    PlainLayer own("own");
    auto* drawing = new PlainLayer("drawing");
    Sprite* sprite = MakeRegion(&own, FloatPoint());
    own.AppendSprite(sprite);
    SetSpriteDrawRedirect(&own, sprite, drawing, true);
    EXPECT_TRUE(HasSpriteDrawRedirect(sprite));
    delete drawing;
    EXPECT_FALSE(HasSpriteDrawRedirect(sprite));
}

}  // namespace
}  // namespace orvel

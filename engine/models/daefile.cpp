// The COLLADA reader: the document's geometries become welded meshes, its
// visual scenes models (reading effects, images, materials and controllers on
// demand), its animation libraries skeletal animations.
#include "engine/models/daefile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <map>
#include <string>
#include <unordered_map>

#include <boost/make_shared.hpp>

#include "engine/models/skeleton.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"
#include "engine/render/effect3d.h"
#include "engine/render/dxtexturedata.h"
#include "engine/render/surfacetexture.h"
#include "engine/render/texture.h"

namespace CV50 {

namespace {

using TElement = const TiXmlElement;

// A null element and a missing attribute both read as the empty text, so callers can hand the
// result to strcmp, atoi or TString without a check of their own.
const char* TextAttr(TElement* e, const char* name) {
    const char* a = e ? e->Attribute(name) : nullptr;
    return a ? a : "";
}
int IntAttr(TElement* e, const char* name, int fallback = 0) {
    int v = fallback;
    if (e) e->QueryIntAttribute(name, &v);
    return v;
}
// A reference without its leading character; empty for an empty text.
TString Ref(const char* text) { return (text && *text) ? TString(text + 1) : TString(); }
const char* Text(TElement* e) { return e ? e->GetText() : nullptr; }
TElement* Child(TElement* e, const char* name) { return e ? e->FirstChildElement(name) : nullptr; }

// Walks the direct children of that name, not deeper ones. A return inside the function passed in
// ends that one child and acts like continue.
template <class F>
void ForEach(TElement* parent, const char* name, F f) {
    if (!parent) return;
    for (TElement* c = parent->FirstChildElement(name); c; c = c->NextSiblingElement(name)) f(c);
}

const char* NextSpace(const char* p) {
    const char* s = std::strchr(p, ' ');
    return s ? s : p + std::strlen(p);
}

// One use of a mesh. The material starts as the symbol written on the primitive and becomes a
// material id once ReadInstance has resolved it. An empty skeletonRoot marks a plain geometry, or
// a skin not yet placed in a scene. node is filled in for placed copies and ends up as the
// boneName of the model's entry.
struct TDaeInstance {
    TMeshPtr mesh;
    TString material;
    TString skeletonRoot;
    TString node;
};
using TInstanceList = std::vector<TDaeInstance>;

struct TDaeSampler {
    TTexturePtr texture;
    int filter = 0;
    int wrapS = 0;
    int wrapT = 0;
};

// An offset of -1 marks an input the primitive does not have; its index then reads as -1 and its
// values as 0.
struct TInput {
    const TDaeFloatAccessor* accessor = nullptr;
    int offset = -1;
};

// The constructor does the whole read; the caller then moves the four lists out. Controllers,
// effects and skeletons are read when a scene first needs them and are cached by id. The reader
// holds pointers into the parsed document, so the document must outlive it.
class TDaeReader {
public:
    TDaeReader(const TString& fileName, const TString& base, TElement* root, const TString& textureFolder,
               size_t documentBytes);

    // Turns false when some part could not be read, while the lists keep what was built, so a
    // partly read file still yields its items.
    bool ok_ = true;
    TCameraList cameras_;
    TMeshList meshes_;
    TAnimationList animations_;
    TModelList models_;

private:
    // Source library.
    bool ReadSource(TElement* source);
    const TDaeFloatAccessor* FindSource(TElement* e) const;
    const TDaeNameAccessor* FindNameSource(TElement* e) const;
    // A value takes at least one byte of text, so a count above the size of the document cannot be
    // genuine. The test keeps a small file that claims, say, 2000000000 values from causing a huge
    // allocation.
    bool CountFits(int count) const { return count >= 0 && size_t(count) <= documentBytes_; }

    // Geometry.
    bool ReadGeometries();
    bool ReadPrimitive(const TString& geometryId, const TDaeFloatAccessor* positions, TElement* element, int kind);
    // The p children of a tristrips (trifans) element as index values: one p
    // keeps its strip (fan), several are joined into a triangle list.
    bool ReadStrips(TElement* element, bool fans, int inputs, std::vector<int>* indices, int* primitive);
    bool BuildMesh(const TString& geometryId, const TString& material, const TInput& position,
                   const std::vector<TInput>& texcoords, TInput normal, TInput color, int inputs,
                   const std::vector<int>& indices, int kind);
    bool GetGeometryInstances(TInstanceList* list, const TString& id);
    TString UniqueName(const TString& name);

    // Skins and animations.
    bool GetControllerInstances(TInstanceList* list, const TString& id, const TString& root);
    bool ReadController(TElement* controller);
    bool ReadSkin(const TString& controllerId, TElement* skin, const TDaeInstance& geometry);
    bool ReadAnimations();
    bool ReadAnimation(TElement* animation, std::vector<TSkeletalAnimation::Channel>* channels,
                       std::vector<std::vector<float>>* keyTimes, float* length);

    // Effects.
    bool GetEffect(const TString& material, TEffectPtr* effect);
    bool ReadImage(TElement* image);
    bool ReadEffect(TElement* effect);
    void ReadMaterialColors(TElement* shading, T3dEffect& effect);

    // Scenes.
    bool ReadVisualScenes();
    bool ReadNode(TElement* node, const TString& sceneId, const TString& root, int depth);
    void ReadInstance(const TString& nodeId, TElement* instance, const TString& root, TInstanceList* list);
    bool FindSkeletonRoot(TElement* node, TString* root, TElement* scene, int depth);
    bool GetSkeleton(TSkeletonPtr* skeleton, const TString& rootId);
    bool ReadBones(TElement* e, int parent, std::vector<TBone>* bones, int depth);

    // Accessors hold pointers to the vectors stored in these maps. A std::map does not move its
    // entries when others are added, which keeps those pointers valid; a container that moves its
    // entries would break them.
    std::map<TString, std::vector<int>> intArrays_;
    std::map<TString, std::vector<float>> floatArrays_;
    std::map<TString, std::vector<TString>> nameArrays_;
    std::map<TString, TDaeFloatAccessor> floatAccessors_;
    std::map<TString, TDaeAccessor<int>> intAccessors_;
    std::map<TString, TDaeNameAccessor> nameAccessors_;
    TString lastArrayId_;
    int lastArrayKind_ = -1;  // 0 float, 1 int, 2 name

    TString fileName_;  // for messages
    TString base_;
    TString textureFolder_;
    // Metres per document unit, or 1 when the document names none. It multiplies positions and the
    // translation part of matrices; the rotation and scale parts stay as they are.
    float unitScale_ = 1.0f;
    TElement* root_;
    size_t documentBytes_;

    std::map<TString, TTexturePtr> images_;
    // Holds effects by effect id and, once the materials are read, by material id too, so meshes
    // can look up their material directly.
    std::map<TString, TEffectPtr> effects_;
    std::map<TString, TSkeletonPtr> skeletons_;
    // For each base mesh, the output vertices made from a document position index. Skin weights
    // are listed by position, so ReadSkin needs this table to reach the vertices a position was
    // split into. The raw pointer stays valid because meshes_ shares ownership of the mesh.
    std::map<const TMesh*, std::unordered_map<int, std::vector<uint16_t>>> welds_;
    std::map<TString, TInstanceList> sceneInstances_;
    // One geometry id can hold several entries: each primitive element that builds becomes a mesh
    // of its own.
    std::map<TString, TInstanceList> geometryInstances_;
    std::map<TString, TInstanceList> controllerInstances_;
    std::map<TString, TDaeSampler> samplers_;
    bool effectsRead_ = false;
};

TDaeReader::TDaeReader(const TString& fileName, const TString& base, TElement* root, const TString& textureFolder,
                       size_t documentBytes)
    : fileName_(fileName), base_(base), textureFolder_(textureFolder), root_(root), documentBytes_(documentBytes) {
    // The default folder lies beside the file: base "models/hero" gives "models/textures", and
    // "hero" gives "textures".
    if (textureFolder_.IsEmpty()) {
        const std::string_view b = base.View();
        const size_t slash = b.rfind('/');
        std::string folder = slash == std::string_view::npos ? std::string() : std::string(b.substr(0, slash + 1));
        folder += "textures";
        textureFolder_ = TString::FromBytes(folder);
    }
    if (textureFolder_.View().size() > 0 && textureFolder_.View().back() == '/')
        textureFolder_ = TString::FromBytes(textureFolder_.View().substr(0, textureFolder_.View().size() - 1));

    double meter = 1.0;
    if (TElement* unit = Child(Child(root_, "asset"), "unit")) {
        if (unit->QueryDoubleAttribute("meter", &meter) == TIXML_SUCCESS) unitScale_ = float(meter);
    }
    // The call stands before && so that it runs even after an earlier failure. Geometries come
    // first because scenes and controllers look up the finished meshes by id. ok_ is read after
    // the call returns, so a failure that GetEffect writes into ok_ during ReadVisualScenes is not
    // overwritten.
    ok_ = ReadGeometries() && ok_;
    ok_ = ReadVisualScenes() && ok_;
    ok_ = ReadAnimations() && ok_;
}

// ---- sources ----

bool TDaeReader::ReadSource(TElement* source) {
    // Stores the source's arrays first, since the accessor refers to them, then builds one
    // accessor of the matching type. Arrays and accessors already known by id are kept, which
    // makes it cheap for ReadSkin to pass the same sources again for each mesh of a geometry.
    bool ok = true;
    if (TElement* a = Child(source, "float_array")) {
        lastArrayId_ = TextAttr(a, "id");
        lastArrayKind_ = 0;
        if (!floatArrays_.count(lastArrayId_)) {
            const int count = std::atoi(TextAttr(a, "count"));
            if (CountFits(count))
                floatArrays_[lastArrayId_] = ParseDaeFloats(Text(a), count, 1.0f);
            else
                ok = false;
        }
    }
    if (TElement* a = Child(source, "int_array")) {
        lastArrayId_ = TextAttr(a, "id");
        lastArrayKind_ = 1;
        if (!intArrays_.count(lastArrayId_)) {
            const int count = std::atoi(TextAttr(a, "count"));
            if (CountFits(count)) {
                // The declared count decides: missing values become 0 and extra ones are dropped.
                std::vector<int> values = ParseDaeInts(Text(a));
                values.resize(size_t(count));
                intArrays_[lastArrayId_] = std::move(values);
            } else {
                ok = false;
            }
        }
    }
    for (const char* kind : {"Name_array", "IDREF_array"}) {
        TElement* a = Child(source, kind);
        if (!a) continue;
        lastArrayId_ = TextAttr(a, "id");
        lastArrayKind_ = 2;
        if (!nameArrays_.count(lastArrayId_)) {
            const int count = std::atoi(TextAttr(a, "count"));
            std::vector<TString> names;
            if (CountFits(count)) {
                ok = ParseDaeNames(Text(a), count, &names) && ok;
                nameArrays_[lastArrayId_] = std::move(names);
            } else {
                ok = false;
            }
        }
    }

    const TString id = TextAttr(source, "id");
    if (floatAccessors_.count(id) || intAccessors_.count(id) || nameAccessors_.count(id)) return ok;
    TElement* accessor = Child(Child(source, "technique_common"), "accessor");
    if (!accessor) return ok;
    TString arrayId = Ref(TextAttr(accessor, "source"));
    int kind = floatArrays_.count(arrayId) ? 0 : intArrays_.count(arrayId) ? 1 : nameArrays_.count(arrayId) ? 2 : -1;
    if (kind < 0) {
        // Here the accessor names the enclosing source and not its array, so the array read last
        // is taken. With source "pos" holding the array "pos-array", an accessor that names "#pos"
        // ends at "pos-array".
        if (arrayId == id && lastArrayKind_ >= 0) {
            arrayId = lastArrayId_;
            kind = lastArrayKind_;
        } else {
            return false;
        }
    }
    auto build = [&](auto& acc, const auto& array) {
        acc.count = IntAttr(accessor, "count");
        acc.stride = std::max(1, IntAttr(accessor, "stride"));
        acc.offset = IntAttr(accessor, "offset");
        if (acc.count == 0) return;
        acc.array = &array;
        if (array.empty()) return;
        int position = 0;
        // A param without a name marks values to skip: it moves the position on but adds no
        // component. Three float params, the middle one unnamed, give the components 0 and 2, and
        // a single named float4x4 gives 0 to 15.
        ForEach(accessor, "param", [&](TElement* param) {
            TString type = TextAttr(param, "type");
            type.ToLower();
            const int n = DaeParamComponents(type);
            if (*TextAttr(param, "name")) {
                for (int k = 0; k < n; ++k) acc.components.push_back(position + k);
            }
            position += n;
        });
    };
    if (kind == 0)
        build(floatAccessors_[id], floatArrays_[arrayId]);
    else if (kind == 1)
        build(intAccessors_[id], intArrays_[arrayId]);
    else
        build(nameAccessors_[id], nameArrays_[arrayId]);
    return ok;
}

const TDaeFloatAccessor* TDaeReader::FindSource(TElement* e) const {
    auto it = floatAccessors_.find(Ref(TextAttr(e, "source")));
    return it == floatAccessors_.end() ? nullptr : &it->second;
}

const TDaeNameAccessor* TDaeReader::FindNameSource(TElement* e) const {
    auto it = nameAccessors_.find(Ref(TextAttr(e, "source")));
    return it == nameAccessors_.end() ? nullptr : &it->second;
}

// ---- geometry ----

enum { kTriangles, kTrifans, kTristrips, kLines, kLinestrip };

bool TDaeReader::ReadGeometries() {
    TElement* library = Child(root_, "library_geometries");
    bool ok = true;
    // COLLADA primitives outside the subset read: named once per document,
    // so a mesh of them does not come out silently empty.
    static const char* const kNotRead[] = {"polylist", "polygons", "linestrips"};
    std::vector<std::string> skipped;
    ForEach(library, "geometry", [&](TElement* geometry) {
        const TString id = TextAttr(geometry, "id");
        ForEach(geometry, "mesh", [&](TElement* mesh) {
            for (TElement* c = mesh->FirstChildElement(); c; c = c->NextSiblingElement()) {
                for (const char* name : kNotRead) {
                    if (std::strcmp(c->Value(), name) == 0 &&
                        std::find(skipped.begin(), skipped.end(), name) == skipped.end())
                        skipped.push_back(name);
                }
            }
            // Sources come first: the vertices and primitives below look their accessors up by id.
            ForEach(mesh, "source", [&](TElement* s) { ok = ReadSource(s) && ok; });
            const TDaeFloatAccessor* positions = nullptr;
            // A VERTEX input of a primitive refers to the vertices element, not to a source, so
            // its POSITION accessor is found here and passed on to ReadPrimitive.
            ForEach(mesh, "vertices", [&](TElement* v) {
                ForEach(v, "input", [&](TElement* in) {
                    if (std::strcmp(TextAttr(in, "semantic"), "POSITION") == 0) positions = FindSource(in);
                });
            });
            // In the order of the enum above, since the loop index is passed on as the kind.
            // Meshes therefore come out grouped by primitive type, not in document order.
            const char* names[] = {"triangles", "trifans", "tristrips", "lines", "linestrip"};
            for (int kind = 0; kind < 5; ++kind) {
                ForEach(mesh, names[kind], [&](TElement* p) { ok = ReadPrimitive(id, positions, p, kind) && ok; });
            }
        });
    });
    if (!skipped.empty()) {
        std::string list;
        for (const std::string& name : skipped) list += (list.empty() ? "" : ", ") + name;
        DebugLog(FormatArgs("Warning: Collada File %s: primitive elements not read: %s", fileName_,
                            TString::FromBytes(list)));
    }
    return ok;
}

bool TDaeReader::ReadPrimitive(const TString& geometryId, const TDaeFloatAccessor* positions, TElement* element,
                               int kind) {
    // Collects the inputs, works out how many index values the element should have and hands them
    // to BuildMesh. It fails on a count of 0 or less, on no inputs and on more values than the
    // document has bytes for.
    TInput position, normal, color;
    std::vector<TInput> texcoords;
    int inputs = 0;
    ForEach(element, "input", [&](TElement* in) {
        const char* semantic = TextAttr(in, "semantic");
        const int offset = std::atoi(TextAttr(in, "offset"));
        const int set = IntAttr(in, "set");
        if (std::strcmp(semantic, "VERTEX") == 0) {
            position = {positions, offset};
        } else if (std::strcmp(semantic, "TEXCOORD") == 0) {
            // The set number sizes the vector, so it is bounded before the resize.
            if (set >= 0 && set <= kDaeMaxDepth) {
                if (size_t(set) >= texcoords.size()) texcoords.resize(size_t(set) + 1);
                texcoords[size_t(set)] = {FindSource(in), offset};
            }
        } else if (std::strcmp(semantic, "NORMAL") == 0) {
            if (set > 0) return;
            normal = {FindSource(in), offset};
        } else if (std::strcmp(semantic, "COLOR") == 0) {
            if (set > 0) return;
            color = {FindSource(in), offset};
        }
        ++inputs;
    });
    const long long count = IntAttr(element, "count");
    static const int kPrimitive[] = {4, 6, 5, 2, 3};
    if (kind == kTrifans || kind == kTristrips) {
        if (count <= 0 || inputs <= 0) return false;
        std::vector<int> indices;
        int primitive = 0;
        if (!ReadStrips(element, kind == kTrifans, inputs, &indices, &primitive)) return false;
        return BuildMesh(geometryId, TextAttr(element, "material"), position, texcoords, normal, color, inputs, indices,
                         primitive);
    }
    long long values = 0;
    // Number of index values, in 64 bits so a large count cannot wrap before the size test. Two
    // triangles with 3 inputs need 3 * 2 * 3 = 18 values. A linestrip of count segments has count
    // + 1 vertices, so 4 segments with 2 inputs need 2 * 5 = 10.
    switch (kind) {
        case kTriangles: values = inputs * count * 3; break;
        case kLines: values = inputs * count * 2; break;
        default: values = inputs * (count + 1); break;
    }
    if (values <= 0 || count <= 0) return false;
    if (size_t(values) > documentBytes_) return false;
    std::vector<int> indices = ParseDaeInts(Text(Child(element, "p")));
    // A p that is too short is filled up with index 0, so BuildMesh can read whole vertices
    // throughout.
    indices.resize(size_t(values));
    return BuildMesh(geometryId, TextAttr(element, "material"), position, texcoords, normal, color, inputs, indices,
                     kPrimitive[kind]);
}

bool TDaeReader::ReadStrips(TElement* element, bool fans, int inputs, std::vector<int>* indices, int* primitive) {
    // Each p is one strip (fan) of the whole vertices of its values.
    std::vector<std::vector<int>> strips;
    // Cuts each p to whole vertices and drops those of fewer than three. With 3 inputs, 14 values
    // keep 12, which is 4 vertices; 8 values keep 6, which is 2 vertices and no triangle. inputs
    // must be above 0, which the caller has checked.
    ForEach(element, "p", [&](TElement* p) {
        std::vector<int> values = ParseDaeInts(Text(p));
        values.resize(values.size() / size_t(inputs) * size_t(inputs));
        if (values.size() / size_t(inputs) >= 3) strips.push_back(std::move(values));
    });
    if (strips.empty()) return false;
    if (strips.size() == 1) {
        *indices = std::move(strips[0]);
        *primitive = fans ? 6 : 5;
        return true;
    }
    // Several: one triangle list, each triangle wound as its strip (fan) winds it.
    size_t corners = 0;
    // A strip of n vertices holds n - 2 triangles: 5 vertices give 3 triangles and 9 corners. The
    // subtraction cannot go below 1 because shorter strips were dropped above.
    for (const auto& strip : strips) corners += (strip.size() / size_t(inputs) - 2) * 3;
    if (corners > documentBytes_) return false;
    indices->clear();
    indices->reserve(corners * size_t(inputs));
    for (const auto& strip : strips) {
        const size_t n = strip.size() / size_t(inputs);
        auto corner = [&](size_t v) {
            indices->insert(indices->end(), strip.begin() + long(v * size_t(inputs)),
                            strip.begin() + long((v + 1) * size_t(inputs)));
        };
        // A strip 0 1 2 3 gives the triangles 0 1 2 and 2 1 3; a fan gives 0 1 2 and 0 2 3.
        for (size_t t = 0; t + 2 < n; ++t) {
            if (fans) {
                corner(0), corner(t + 1), corner(t + 2);
            } else if (t % 2 == 0) {
                corner(t), corner(t + 1), corner(t + 2);
            } else {
                // A strip's odd triangles turn the other way round.
                corner(t + 1), corner(t), corner(t + 2);
            }
        }
    }
    *primitive = 4;
    return true;
}

TString TDaeReader::UniqueName(const TString& name) {
    // Adds underscores until the registry has no such name: "Body", then "Body_", then "Body__".
    // The mesh itself is still built with the plain id; the longer name is used for the
    // registration.
    TString unique = name;
    TAssetManager* manager = GetAssetManager();
    while (manager && manager->FindAsset(unique)) unique += TString("_");
    return unique;
}

bool TDaeReader::BuildMesh(const TString& geometryId, const TString& material, const TInput& position,
                           const std::vector<TInput>& texcoords, TInput normal, TInput color, int inputs,
                           const std::vector<int>& indices, int primitive) {
    // Vertices carry either a normal or a colour. When the primitive has both, the normal wins and
    // the colour is dropped.
    if (normal.offset >= 0 && color.offset >= 0) color = TInput();
    const bool lit = color.offset >= 0;
    const TInput& second = lit ? color : normal;
    TInput uv;
    for (const TInput& t : texcoords) {
        if (t.accessor) {
            uv = t;
            break;
        }
    }
    const size_t vertexReads = indices.size() / size_t(inputs);
    // An absent input gives -1 for every vertex, so it adds nothing to the key below and splits no
    // vertices.
    auto indexAt = [&](size_t i, int offset) {
        if (offset < 0 || offset >= inputs) return -1;
        return indices[i * size_t(inputs) + size_t(offset)];
    };
    auto value = [](const TDaeFloatAccessor* a, int element, int k) {
        return (a && a->ComponentCount() > size_t(k)) ? a->Value(element, k) : 0.0f;
    };

    struct TKeyHash {
        size_t operator()(const std::tuple<int, int, int>& k) const {
            const uint64_t h = uint64_t(uint32_t(std::get<0>(k))) * 0x9E3779B97F4A7C15ull ^
                               uint64_t(uint32_t(std::get<1>(k))) * 0xC2B2AE3D27D4EB4Full ^ uint32_t(std::get<2>(k));
            return size_t(h ^ (h >> 29));
        }
    };
    // COLLADA gives each attribute its own index, while the mesh has one index per vertex. Each
    // distinct triple of position, normal or colour, and texture index becomes one vertex; a
    // corner with a known triple reuses it. A cube with 8 positions and 6 face normals, without
    // texture coordinates, has 24 triples and so gets 24 vertices.
    std::unordered_map<std::tuple<int, int, int>, uint16_t, TKeyHash> made;
    std::unordered_map<int, std::vector<uint16_t>> welds;
    std::vector<TNormalVertex> normalVertices;
    std::vector<TLitVertex> litVertices;
    std::vector<uint16_t> out;
    out.reserve(vertexReads);
    size_t vertexCount = 0;
    for (size_t i = 0; i < vertexReads; ++i) {
        const int p = indexAt(i, position.offset);
        const int s = indexAt(i, second.offset);
        const int t = indexAt(i, uv.offset);
        const auto key = std::make_tuple(p, s, t);
        auto found = made.find(key);
        if (found == made.end()) {
            // 16-bit indices would wrap into wrong geometry.
            if (vertexCount >= 65536) return false;
            found = made.emplace(key, uint16_t(vertexCount)).first;
            // Recorded under the position index alone, so weights for position p reach the copies
            // made for its different normals or texture indices.
            welds[p].push_back(uint16_t(vertexCount));
            const float x = unitScale_ * value(position.accessor, p, 0);
            const float y = unitScale_ * value(position.accessor, p, 1);
            const float z = unitScale_ * value(position.accessor, p, 2);
            const float u = value(uv.accessor, t, 0);
            // Turns v upside down: 0.25 becomes 0.75. Without a second component v stays 0, not 1.
            const float v =
                (uv.accessor && uv.accessor->ComponentCount() >= 2) ? 1.0f - uv.accessor->Value(t, 1) : 0.0f;
            if (lit) {
                TColor c(value(second.accessor, s, 0), value(second.accessor, s, 1), value(second.accessor, s, 2),
                         0.0f);
                litVertices.push_back({x, y, z, TColor32::FromColor(c).value, u, v});
            } else {
                normalVertices.push_back({x, y, z, value(second.accessor, s, 0), value(second.accessor, s, 1),
                                          value(second.accessor, s, 2), u, v});
            }
            ++vertexCount;
        }
        out.push_back(found->second);
    }
    TMeshImplPtr mesh =
        lit ? boost::make_shared<TMeshImpl>(geometryId, std::move(litVertices), std::move(out), primitive)
            : boost::make_shared<TMeshImpl>(geometryId, std::move(normalVertices), std::move(out), primitive);
    welds_[mesh.get()] = std::move(welds);
    if (TAssetManager* manager = GetAssetManager()) manager->RegisterAsset(UniqueName(geometryId), mesh, false);
    geometryInstances_[geometryId].push_back({mesh, material, TString(), TString()});
    meshes_.PushBack(mesh);
    return true;
}

bool TDaeReader::GetGeometryInstances(TInstanceList* list, const TString& id) {
    auto it = geometryInstances_.find(id);
    if (it == geometryInstances_.end()) return false;
    list->insert(list->end(), it->second.begin(), it->second.end());
    return true;
}

// ---- skins ----

bool TDaeReader::GetControllerInstances(TInstanceList* list, const TString& id, const TString& root) {
    bool ok = true;
    if (!controllerInstances_.count(id)) {
        TElement* found = nullptr;
        ForEach(root_, "library_controllers", [&](TElement* library) {
            ForEach(library, "controller", [&](TElement* c) {
                if (!found && id == TString(TextAttr(c, "id"))) found = c;
            });
        });
        if (!found) return false;
        ok = ReadController(found);
        if (!controllerInstances_.count(id)) {
            // Read once: a failed controller stays without instances.
            controllerInstances_[id];
            return ok;
        }
    }
    // Works on copies, so the cached entries keep an empty root and the controller can be placed
    // again under another skeleton.
    for (TDaeInstance instance : controllerInstances_[id]) {
        instance.skeletonRoot = root;
        list->push_back(instance);
    }
    return ok;
}

bool TDaeReader::ReadController(TElement* controller) {
    TElement* skin = Child(controller, "skin");
    if (!skin) return false;
    TInstanceList geometry;
    // A geometry with several primitive elements gives several meshes, and the skin is built once
    // for each. An unknown source leaves the list empty and ok false.
    bool ok = GetGeometryInstances(&geometry, Ref(TextAttr(skin, "source")));
    for (const TDaeInstance& instance : geometry) ok = ReadSkin(TextAttr(controller, "id"), skin, instance) && ok;
    return ok;
}

bool TDaeReader::ReadSkin(const TString& controllerId, TElement* skin, const TDaeInstance& geometry) {
    // Builds one skin mesh: reads the weight table by position, keeps the strongest influences of
    // a position, scales them to a sum of 1 and copies them to the vertices BuildMesh made from
    // that position. Missing weight or joint matrix sources skip the skin without an error;
    // influence data that is too short fails it.
    bool ok = true;
    ForEach(skin, "source", [&](TElement* s) { ok = ReadSource(s) && ok; });
    TMat4 bindShape = TMat4::Identity();
    if (TElement* m = Child(skin, "bind_shape_matrix")) bindShape = ParseDaeMatrix(Text(m), unitScale_);

    TElement* weightsElement = Child(skin, "vertex_weights");
    const TDaeFloatAccessor* weightSource = nullptr;
    int jointPos = 0, weightPos = 0, inputs = 0;
    // v holds runs of inputs values, one run per influence, with the joint index at jointPos and
    // the weight index at weightPos.
    ForEach(weightsElement, "input", [&](TElement* in) {
        const char* semantic = TextAttr(in, "semantic");
        if (std::strcmp(semantic, "JOINT") == 0) jointPos = inputs;
        if (std::strcmp(semantic, "WEIGHT") == 0) {
            weightSource = FindSource(in);
            weightPos = inputs;
        }
        ++inputs;
    });
    TElement* vcountElement = Child(weightsElement, "vcount");
    TElement* vElement = Child(weightsElement, "v");
    if (!vcountElement || !vElement) return ok;
    const int count = IntAttr(weightsElement, "count");
    if (!CountFits(count)) return false;
    std::vector<int> counts = ParseDaeInts(Text(vcountElement));
    counts.resize(size_t(count));
    const std::vector<int> v = ParseDaeInts(Text(vElement));

    const TDaeFloatAccessor* inverseBindSource = nullptr;
    const TDaeNameAccessor* jointNames = nullptr;
    ForEach(Child(skin, "joints"), "input", [&](TElement* in) {
        const char* semantic = TextAttr(in, "semantic");
        if (std::strcmp(semantic, "JOINT") == 0) jointNames = FindNameSource(in);
        if (std::strcmp(semantic, "INV_BIND_MATRIX") == 0) inverseBindSource = FindSource(in);
    });
    if (!inverseBindSource || !weightSource) return ok;
    TMeshImplPtr base = boost::dynamic_pointer_cast<TMeshImpl>(geometry.mesh);
    if (!base) return false;

    std::vector<TMat4> inverseBinds;
    ReadDaeMatrices(&inverseBinds, inverseBindSource, 1.0f);
    // The unit scale belongs to the joint's place in the scene, so the matrix is inverted, its
    // translation scaled, and inverted back. That is why ReadDaeMatrices was called with a scale
    // of 1.
    for (TMat4& m : inverseBinds) {
        if (unitScale_ != 1.0f) {
            m = m.Inverse();
            for (int r = 0; r < 3; ++r) m(r, 3) *= unitScale_;
            m = m.Inverse();
        }
        // Folds the bind shape into the inverse bind, as the skin mesh is given no separate bind
        // shape matrix.
        m = TMat4::Multiply(m, bindShape);
    }

    // What a vertex keeps when its position has no influences, or weights that add up to 0: weight
    // 1 in the first slot and bone index 0xFFFF in all slots.
    TSkinData initial;
    for (int k = 0; k < TSkinData::kInfluences; ++k) initial.boneIndices[k] = 0xFFFF;
    initial.weights[0] = 1.0f;
    std::vector<TSkinData> skinData(base->GetVertexCount(), initial);
    const auto& welds = welds_[base.get()];
    size_t index = 0;
    std::vector<std::pair<float, uint16_t>> pairs;
    for (size_t j = 0; j < counts.size(); ++j) {
        const int n = std::max(0, counts[j]);
        // Influence values past the end of v: the skin is skipped.
        if (index + size_t(n) * size_t(inputs) > v.size()) return false;
        const int kept = std::min(n, TSkinData::kInfluences);
        auto weld = welds.find(int(j));
        // A position no primitive used has no vertices to fill; its influences are still stepped
        // over at the end of the loop.
        if (weld != welds.end() && n > 0) {
            pairs.clear();
            for (int k = 0; k < n; ++k) {
                const size_t at = index + size_t(k) * size_t(inputs);
                // The weight is found through an index into the weight source, while the joint
                // index is stored directly. A joint index of -1 becomes 0xFFFF, the same value as
                // an empty slot.
                pairs.emplace_back(weightSource->Value(v[at + size_t(weightPos)], 0),
                                   uint16_t(v[at + size_t(jointPos)]));
            }
            // Strongest first, so the cut to kept drops the weakest. Equal weights put the higher
            // joint index first, which makes the choice independent of the order in the file.
            std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : a.second > b.second;
            });
            float sum = 0;
            for (int l = 0; l < kept; ++l) sum += pairs[size_t(l)].first;
            // Dividing by the sum of the kept weights makes them add up to 1 again: 0.6 and 0.2
            // become 0.75 and 0.25. A sum of 0 would divide by zero, so the default record stays.
            if (sum != 0.0f) {
                TSkinData record = initial;
                record.weights[0] = 0.0f;
                for (int l = 0; l < kept; ++l) {
                    record.boneIndices[l] = pairs[size_t(l)].second;
                    record.weights[l] = pairs[size_t(l)].first / sum;
                }
                // Every vertex split from this position gets the same record; otherwise the mesh
                // would tear open at normal and texture seams.
                for (uint16_t vertex : weld->second) {
                    if (vertex < skinData.size()) skinData[vertex] = record;
                }
            }
        }
        index += size_t(n) * size_t(inputs);
    }
    std::vector<TString> boneNames;
    if (jointNames) {
        for (int e = 0; e < jointNames->count && size_t(e) <= documentBytes_; ++e)
            boneNames.push_back(jointNames->Name(e, 0));
    }
    auto skinMesh =
        boost::make_shared<TSkinMesh>(controllerId, base, std::move(skinData), inverseBinds, std::move(boneNames));
    if (TAssetManager* manager = GetAssetManager()) manager->RegisterAsset(UniqueName(controllerId), skinMesh, false);
    controllerInstances_[controllerId].push_back({skinMesh, geometry.material, TString(), TString()});
    meshes_.PushBack(skinMesh);
    return ok;
}

// ---- animations ----

// Sample takes a channel's n keys as evenly spaced over the length, so the
// document's keys, at times of its own, are resampled on one grid for all
// channels: step = the smallest gap between keys, at most 1/30 s and at least
// the last key time / 4096, shortened so whole steps reach the last key time.
// Key n - 1 lies on the last key time and the length is n steps, so a loop
// holds it for one step. Returns the length. A last key time not above 0, or
// key times out of order or not finite, leave each channel its first key.
float ResampleOnEvenGrid(std::vector<TSkeletalAnimation::Channel>* channels,
                         const std::vector<std::vector<float>>& keyTimes) {
    double last = 0.0, smallestGap = 1.0 / 30.0;
    bool usable = true;
    for (const std::vector<float>& times : keyTimes) {
        for (size_t k = 0; k < times.size(); ++k) {
            // Equal neighbouring times are allowed and do not count as a gap; a step back or a
            // value that is not finite makes the whole set unusable.
            if (!std::isfinite(times[k]) || (k > 0 && times[k] < times[k - 1])) usable = false;
            if (k > 0 && times[k] > times[k - 1]) smallestGap = std::min(smallestGap, double(times[k] - times[k - 1]));
        }
        if (!times.empty() && std::isfinite(times.back())) last = std::max(last, double(times.back()));
    }
    if (!usable || !(last > 0.0)) {
        for (TSkeletalAnimation::Channel& c : *channels) {
            c.rotations.resize(std::min<size_t>(c.rotations.size(), 1));
            c.translations.resize(std::min<size_t>(c.translations.size(), 1));
            c.scales.resize(std::min<size_t>(c.scales.size(), 1));
        }
        return float(last);
    }
    // With a last key at 2 s and gaps of 0.5 s the step stays at 1/30 s: 60 steps, 61 keys and a
    // length of 61/30, about 2.03 s. The lower limit caps the keys at 4097 per resampled channel.
    const double wanted = std::max(smallestGap, last / 4096.0);
    // The small allowance keeps a gap that divides the last time exactly from
    // gaining a step through rounding.
    const long long steps = std::max(1LL, (long long)std::ceil(last / wanted - 1e-6));
    const double step = last / double(steps);
    const size_t n = size_t(steps) + 1;
    for (size_t c = 0; c < channels->size() && c < keyTimes.size(); ++c) {
        TSkeletalAnimation::Channel& channel = (*channels)[c];
        const std::vector<float>& times = keyTimes[c];
        if (times.size() < 2) continue;
        TSkeletalAnimation::Channel even;
        even.name = channel.name;
        // t grows with k, so i moves forward through the keys and is not searched afresh. It stops
        // on the last key not later than t, within a small tolerance.
        size_t i = 0;
        for (size_t k = 0; k < n; ++k) {
            const double t = k + 1 == n ? last : double(k) * step;
            while (i + 1 < times.size() && double(times[i + 1]) <= t + step * 1e-4) ++i;
            // Before the first key, after the last, or on a key: that key.
            const bool onKey = std::fabs(double(times[i]) - t) <= step * 1e-4;
            // Outside the key range or on a key the value is copied, so original keys are not
            // blurred by interpolation and times[i + 1] is not read past the end.
            if (t <= double(times[0]) || i + 1 >= times.size() || onKey) {
                const size_t at = t <= double(times[0]) ? 0 : i;
                even.rotations.push_back(channel.rotations[at]);
                even.translations.push_back(channel.translations[at]);
                even.scales.push_back(channel.scales[at]);
                continue;
            }
            // Here times[i] lies before t and times[i + 1] after it, so the divisor is above 0 and
            // f between 0 and 1. Keys at 0 and 0.4 with t at 0.1 give f = 0.25: three quarters of
            // the first key and a quarter of the second.
            const float f = float((t - double(times[i])) / double(times[i + 1] - times[i]));
            even.rotations.push_back(QuatSlerp(channel.rotations[i], channel.rotations[i + 1], f));
            even.translations.push_back(channel.translations[i] * (1.0f - f) + channel.translations[i + 1] * f);
            even.scales.push_back(channel.scales[i] * (1.0f - f) + channel.scales[i + 1] * f);
        }
        channel = std::move(even);
    }
    return float(double(n) * step);
}

bool TDaeReader::ReadAnimations() {
    bool ok = true;
    ForEach(root_, "library_animations", [&](TElement* library) {
        // One library gives one animation, so the channels of its animation elements are gathered
        // first and then share one time grid. channels and keyTimes run in parallel: ReadAnimation
        // adds to both or to neither.
        std::vector<TSkeletalAnimation::Channel> channels;
        std::vector<std::vector<float>> keyTimes;
        float length = 0;
        ForEach(library, "animation", [&](TElement* a) { ok = ReadAnimation(a, &channels, &keyTimes, &length) && ok; });
        if (!channels.empty()) {
            length = ResampleOnEvenGrid(&channels, keyTimes);
            animations_.PushBack(boost::make_shared<TSkeletalAnimation>("animation", std::move(channels), length));
        }
    });
    return ok;
}

bool TDaeReader::ReadAnimation(TElement* animation, std::vector<TSkeletalAnimation::Channel>* channels,
                               std::vector<std::vector<float>>* keyTimes, float* length) {
    // Turns the channels that drive a whole node matrix into lists of translation, scale and
    // rotation keys. Channels with another target, an unknown sampler or key and value sources not
    // found are passed over without an error.
    bool ok = true;
    ForEach(animation, "source", [&](TElement* s) { ok = ReadSource(s) && ok; });
    ForEach(animation, "channel", [&](TElement* channel) {
        const TString samplerId = Ref(TextAttr(channel, "source"));
        const std::string_view target = TextAttr(channel, "target");
        // The node is what stands before the slash: "Hip/transform" gives "Hip".
        size_t pos = target.find("/transform");
        if (pos == std::string_view::npos) pos = target.find("/matrix");
        if (pos == std::string_view::npos) return;
        // A bracket after the property selects part of the matrix, as in "Hip/transform(0)(3)";
        // those channels are left out, because the code below needs full matrices.
        if (target.find('(', pos) != std::string_view::npos) return;
        TElement* sampler = nullptr;
        ForEach(animation, "sampler", [&](TElement* s) {
            if (!sampler && samplerId == TString(TextAttr(s, "id"))) sampler = s;
        });
        if (!sampler) return;
        const TDaeFloatAccessor* keys = nullptr;
        const TDaeFloatAccessor* values = nullptr;
        ForEach(sampler, "input", [&](TElement* in) {
            if (std::strcmp(TextAttr(in, "semantic"), "INPUT") == 0) keys = FindSource(in);
            if (std::strcmp(TextAttr(in, "semantic"), "OUTPUT") == 0) values = FindSource(in);
        });
        if (!keys || !values) return;
        const int keyCount = keys->count;
        const float last = keys->Value(keyCount - 1, 0);
        if (last > *length) *length = last;
        std::vector<TMat4> matrices;
        ReadDaeMatrices(&matrices, values, unitScale_);
        // Fewer matrices than keys: the channel is skipped.
        if (keyCount < 0 || matrices.size() < size_t(keyCount)) return;
        TSkeletalAnimation::Channel c;
        c.name = TString::FromBytes(target.substr(0, pos));
        std::vector<float> times;
        for (int i = 0; i < keyCount; ++i) times.push_back(keys->Value(i, 0));
        keyTimes->push_back(std::move(times));
        for (int i = 0; i < keyCount; ++i) {
            // Splits the matrix: column 3 is the translation, the length of row r the scale of
            // axis r, and the rows divided by their lengths the rotation. A row 0 2 0 gives scale
            // 2 and the row 0 1 0.
            TMat4 m = matrices[size_t(i)];
            c.translations.push_back(TVec3{m(0, 3), m(1, 3), m(2, 3)});
            TVec3 scale;
            float* s[3] = {&scale.x, &scale.y, &scale.z};
            for (int r = 0; r < 3; ++r) {
                m(r, 3) = 0;
                const float len = std::sqrt(m(r, 0) * m(r, 0) + m(r, 1) * m(r, 1) + m(r, 2) * m(r, 2));
                *s[r] = len;
                // A row of length 0 is left as zeros, which avoids a division by zero.
                if (len > 0) {
                    for (int k = 0; k < 3; ++k) m(r, k) /= len;
                }
            }
            c.scales.push_back(scale);
            TVec4 q = MatrixToQuat(m);
            c.rotations.push_back(q.Normalize());
        }
        channels->push_back(std::move(c));
    });
    return ok;
}

// ---- effects ----

bool TDaeReader::GetEffect(const TString& material, TEffectPtr* effect) {
    // The three libraries are read once, on the first request, and in this order: effects refer to
    // images by id, and materials to effects. Failures go into ok_, while the return value stays
    // true and a material not found leaves *effect as the caller set it.
    if (!effectsRead_) {
        effectsRead_ = true;
        bool ok = true;
        ForEach(root_, "library_images",
                [&](TElement* l) { ForEach(l, "image", [&](TElement* i) { ok = ReadImage(i) && ok; }); });
        ok_ = ok && ok_;
        ok = true;
        ForEach(root_, "library_effects",
                [&](TElement* l) { ForEach(l, "effect", [&](TElement* e) { ok = ReadEffect(e) && ok; }); });
        ok_ = ok && ok_;
        ForEach(root_, "library_materials", [&](TElement* l) {
            ForEach(l, "material", [&](TElement* m) {
                TElement* instance = Child(m, "instance_effect");
                if (!instance) return;
                TEffectPtr target;
                auto it = effects_.find(Ref(TextAttr(instance, "url")));
                if (it != effects_.end()) target = it->second;
                // A material whose effect is unknown gets an empty entry, so its meshes end up
                // without an effect.
                effects_[TextAttr(m, "id")] = target;
            });
        });
    }
    auto it = effects_.find(material);
    if (it != effects_.end()) *effect = it->second;
    return true;
}

bool TDaeReader::ReadImage(TElement* image) {
    TElement* init = Child(image, "init_from");
    if (!init) return true;
    std::string text = Text(init) ? Text(init) : "";
    // Only the file name is kept: "C:\art\skin.png" with the folder "models/textures" becomes
    // "models/textures/skin.png". Turning the backslashes round first lets one search find the
    // last separator of either kind.
    std::replace(text.begin(), text.end(), '\\', '/');
    const size_t slash = text.rfind('/');
    const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    const TString path = textureFolder_ + TString("/") + TString::FromBytes(file);
    TTexturePtr texture = GetTexture(path);
    if (!texture) {
        // A file not there yet: a small stand-in named after the path, which
        // its load then tries to fill.
        texture = CreateBlankTexture(4, 4, false, kTexturePlain);
        if (auto surface = boost::dynamic_pointer_cast<TSurfaceTexture>(texture)) {
            surface->GetTextureData()->name = path;
        }
        if (texture) texture->QueueLoad(false);
    } else if (texture->GetState() != kAssetLoaded) {
        texture->QueueLoad(false);
    }
    images_[TextAttr(image, "id")] = texture;
    return true;
}

bool TDaeReader::ReadEffect(TElement* effectElement) {
    bool ok = true;
    ForEach(effectElement, "image", [&](TElement* i) { ok = ReadImage(i) && ok; });
    TElement* profile = Child(effectElement, "profile_COMMON");
    if (!profile) return ok;
    ForEach(profile, "image", [&](TElement* i) { ok = ReadImage(i) && ok; });
    // A surface parameter makes its sid a second name for an image, so that samplers can look up
    // surfaces and images in the same map. A name not found is stored as an empty texture.
    ForEach(profile, "newparam", [&](TElement* param) {
        if (TElement* surface = Child(param, "surface")) {
            const char* from = Text(Child(surface, "init_from"));
            auto it = images_.find(from ? TString(from) : TString());
            images_[TextAttr(param, "sid")] = it == images_.end() ? TTexturePtr() : it->second;
        }
    });
    // A second pass over the parameters, so a sampler may stand before the surface it names.
    ForEach(profile, "newparam", [&](TElement* param) {
        TElement* s = Child(param, "sampler2D");
        if (!s) return;
        // Sids may repeat between effects, which share this map. The fields are written anew here
        // and ReadMaterialColors runs before the next effect is read, so an effect gets the values
        // of its own sampler.
        TDaeSampler& sampler = samplers_[TextAttr(param, "sid")];
        const char* source = Text(Child(s, "source"));
        auto it = images_.find(source ? TString(source) : TString());
        sampler.texture = it == images_.end() ? TTexturePtr() : it->second;
        sampler.filter = DaeFilterFromName(Text(Child(s, "magfilter")));
        sampler.wrapS = DaeWrapFromName(Text(Child(s, "wrap_s")));
        sampler.wrapT = DaeWrapFromName(Text(Child(s, "wrap_t")));
    });
    TElement* technique = Child(profile, "technique");
    TElement* shading = nullptr;
    int shade = 2;
    // The first of these names present wins, in this order and not in document order. "constant"
    // gives render mode 1, the others 2.
    for (const char* name : {"lambert", "constant", "phong", "blinn"}) {
        if ((shading = Child(technique, name))) {
            shade = std::strcmp(name, "constant") == 0 ? 1 : 2;
            break;
        }
    }
    if (!shading) return ok;
    auto effect = boost::make_shared<T3dEffect>();
    effect->SetRenderMode(shade);
    ReadMaterialColors(shading, *effect);
    effect->SetCullMode(1);
    effects_[TextAttr(effectElement, "id")] = effect;
    return ok;
}

void TDaeReader::ReadMaterialColors(TElement* shading, T3dEffect& effect) {
    TMaterial material;
    material.emissive = ReadDaeColor(Child(shading, "emission"));
    material.ambient = ReadDaeColor(Child(shading, "ambient"));
    material.specular = ReadDaeColor(Child(shading, "specular"));
    material.power = ReadDaeFloat(Child(shading, "shininess"));
    TElement* diffuse = Child(shading, "diffuse");
    if (TElement* texture = Child(diffuse, "texture")) {
        material.diffuse = TColor(1, 1, 1, 1);
        // The texture attribute names a sampler sid. An unknown sid adds a default entry here: no
        // texture, filter and wrap codes 0.
        const TDaeSampler& sampler = samplers_[TextAttr(texture, "texture")];
        effect.SetTexture(sampler.texture);
        effect.SetFilter(sampler.filter);
        effect.SetAddressU(sampler.wrapS);
        effect.SetAddressV(sampler.wrapT);
    } else {
        material.diffuse = ReadDaeColor(diffuse);
    }
    effect.SetMaterial(material);
}

// ---- visual scenes ----

bool TDaeReader::ReadVisualScenes() {
    bool ok = true;
    ForEach(root_, "library_visual_scenes", [&](TElement* library) {
        ForEach(library, "visual_scene", [&](TElement* scene) {
            TString root;
            // A pass of its own over the scene: a later node can move the root up, and ReadNode
            // needs the final root from its first controller on.
            ForEach(scene, "node", [&](TElement* n) { ok = FindSkeletonRoot(n, &root, scene, 0) && ok; });
            const TString id = TextAttr(scene, "id");
            ForEach(scene, "node", [&](TElement* n) { ok = ReadNode(n, id, root, 0) && ok; });
        });
    });
    ForEach(root_, "scene", [&](TElement* scene) {
        TElement* instance = Child(scene, "instance_visual_scene");
        if (!instance) return;
        const TString sceneId = Ref(TextAttr(instance, "url"));
        const TInstanceList instances = sceneInstances_[sceneId];
        if (instances.empty()) return;
        TModel::TMeshDataList entries;
        TString skeletonName;
        for (const TDaeInstance& i : instances) {
            if (!i.mesh) continue;
            // A model has one skeleton, so the first root found decides and meshes bound to a
            // different one are left out. Meshes without a root are kept.
            if (skeletonName.NotEmpty() && i.skeletonRoot.NotEmpty() && !(skeletonName == i.skeletonRoot)) continue;
            if (i.skeletonRoot.NotEmpty()) skeletonName = i.skeletonRoot;
            TModel::TModelMeshData entry;
            entry.mesh = i.mesh;
            ok = GetEffect(i.material, &entry.effect) && ok;
            if (!entry.effect) {
                DebugLog(FormatArgs("Warning: Collada File %s: mesh %s has no material; it draws nothing", fileName_,
                                    i.mesh->GetName()));
            }
            entry.boneName = i.node;
            entries.PushBack(entry);
        }
        TSkeletonPtr skeleton;
        if (skeletonName.NotEmpty()) ok = GetSkeleton(&skeleton, skeletonName) && ok;
        models_.PushBack(boost::make_shared<TSkinnedModel>(sceneId, skeleton, entries, TMat4::Identity()));
    });
    return ok;
}

// Depth-first: adds to *held which of a and b the subtree holds; sets the
// deepest node holding both.
bool FindAncestor(TElement* node, const TString& a, const TString& b, int* held, TString* ancestor, int depth) {
    if (depth > kDaeMaxDepth) return false;
    const TString id = TextAttr(node, "id");
    // The value 1 stands for a and 2 for b, so 3 means both. When b lies below a, the node a
    // itself reaches 3 through its child and becomes the ancestor.
    int mine = (id == a ? 1 : 0) | (id == b ? 2 : 0);
    bool ok = true;
    for (TElement* c = node->FirstChildElement("node"); c && mine != 3; c = c->NextSiblingElement("node")) {
        int sub = 0;
        ok = FindAncestor(c, a, b, &sub, ancestor, depth + 1) && ok;
        // The child's subtree holds both, so the ancestor was set at or below it; returning here
        // keeps this higher node from replacing it.
        if (sub == 3) {
            *held = 3;
            return ok;
        }
        mine |= sub;
    }
    if (mine == 3 && ancestor->IsEmpty()) *ancestor = id;
    *held = mine;
    return ok;
}

bool TDaeReader::FindSkeletonRoot(TElement* node, TString* root, TElement* scene, int depth) {
    if (depth > kDaeMaxDepth) return false;
    bool ok = true;
    // The first skeleton name found becomes the root; for a different one the root moves up to the
    // deepest node that holds both. If "armL" and "armR" both hang under "spine", the root becomes
    // "spine" and one skeleton serves both meshes.
    ForEach(node, "instance_controller", [&](TElement* ic) {
        ForEach(ic, "skeleton", [&](TElement* s) {
            const TString text = Ref(Text(s));
            if (root->IsEmpty()) {
                *root = text;
            } else if (!(text == *root)) {
                // Two joints under different top nodes have no common ancestor, and the root then
                // stays as it was.
                for (TElement* top = scene->FirstChildElement("node"); top; top = top->NextSiblingElement("node")) {
                    int held = 0;
                    TString ancestor;
                    ok = FindAncestor(top, text, *root, &held, &ancestor, 0) && ok;
                    if (held == 3) {
                        *root = ancestor;
                        break;
                    }
                }
            }
        });
    });
    ForEach(node, "node", [&](TElement* n) { ok = FindSkeletonRoot(n, root, scene, depth + 1) && ok; });
    return ok;
}

bool TDaeReader::ReadNode(TElement* node, const TString& sceneId, const TString& root, int depth) {
    if (depth > kDaeMaxDepth) return false;
    sceneInstances_[sceneId];
    const TString id = TextAttr(node, "id");
    // Controllers get the scene's root and geometries an empty one; ReadInstance chooses between
    // the two kinds of lookup by that.
    ForEach(node, "instance_controller", [&](TElement* i) { ReadInstance(id, i, root, &sceneInstances_[sceneId]); });
    ForEach(node, "instance_geometry", [&](TElement* i) { ReadInstance(id, i, TString(), &sceneInstances_[sceneId]); });
    bool ok = true;
    ForEach(node, "node", [&](TElement* n) { ok = ReadNode(n, sceneId, root, depth + 1) && ok; });
    return ok;
}

void TDaeReader::ReadInstance(const TString& nodeId, TElement* instance, const TString& root, TInstanceList* list) {
    const TString url = Ref(TextAttr(instance, "url"));
    // Names are resolved in this local list, so the cached instances keep their symbols and
    // another node can bind the same mesh to a different material.
    TInstanceList added;
    if (root.NotEmpty())
        GetControllerInstances(&added, url, root);
    else
        GetGeometryInstances(&added, url);
    TElement* technique = Child(Child(instance, "bind_material"), "technique_common");
    for (TDaeInstance& i : added) {
        i.node = nodeId;
        // Without bindings the symbol stays and is later looked up as if it were a material id.
        if (!technique) continue;
        for (TElement* m = technique->FirstChildElement("instance_material"); m;
             m = m->NextSiblingElement("instance_material")) {
            // The break matters: after the replacement, material holds a target id, which a later
            // binding might use as its symbol. Symbol "skinSG" with target "#skin" gives "skin".
            if (i.material == TString(TextAttr(m, "symbol"))) {
                i.material = Ref(TextAttr(m, "target"));
                break;
            }
        }
    }
    list->insert(list->end(), added.begin(), added.end());
}

TElement* FindNodeById(TElement* e, const TString& id, int depth) {
    if (depth > kDaeMaxDepth) return nullptr;
    if (id == TString(TextAttr(e, "id"))) return e;
    for (TElement* c = e->FirstChildElement("node"); c; c = c->NextSiblingElement("node")) {
        if (TElement* f = FindNodeById(c, id, depth + 1)) return f;
    }
    return nullptr;
}

bool TDaeReader::GetSkeleton(TSkeletonPtr* skeleton, const TString& rootId) {
    auto it = skeletons_.find(rootId);
    if (it != skeletons_.end()) {
        *skeleton = it->second;
        return true;
    }
    TElement* found = nullptr;
    ForEach(root_, "library_visual_scenes", [&](TElement* library) {
        ForEach(library, "visual_scene", [&](TElement* scene) {
            if (!found && Child(scene, "node")) found = FindNodeById(scene, rootId, 0);
        });
    });
    // A root that no scene holds is not an error: the skeleton stays empty and the model is built
    // without one.
    if (!found) return true;
    std::vector<TBone> bones;
    const bool ok = ReadBones(found, -1, &bones, 0);
    auto built = boost::make_shared<TSkeleton>(bones.empty() ? TString() : bones[0].GetName(), bones);
    skeletons_[rootId] = built;
    *skeleton = built;
    return ok;
}

bool TDaeReader::ReadBones(TElement* e, int parent, std::vector<TBone>* bones, int depth) {
    if (depth > kDaeMaxDepth) return false;
    TMat4 local = TMat4::Identity();
    if (TElement* m = Child(e, "matrix")) local = ParseDaeMatrix(Text(m), unitScale_);
    const char* id = TextAttr(e, "id");
    // A node without an id ends the branch: it and the nodes below it give no bones.
    if (!*id) return true;
    // Taken before the bone is added, so it is the bone's own index, which the children get as
    // parent. Parents thus stand before their children: a root at 0 with parent -1, its first
    // child at 1 with parent 0, and that child's first child at 2 with parent 1.
    const int index = int(bones->size());
    const char* sid = e->Attribute("sid");
    bones->emplace_back(TString(sid ? sid : "NOT_A_BONE"), TString(id), parent, local);
    bool ok = true;
    ForEach(e, "node", [&](TElement* n) { ok = ReadBones(n, index, bones, depth + 1) && ok; });
    return ok;
}

}  // namespace

// ---- text readers and tables ----

int DaeParamComponents(const TString& type) {
    // Number of values a param of that type takes, rows times columns for matrices. The keys are
    // lower case, so the caller lowers the type first. Types not listed, such as "float" and
    // "name", count as 1.
    static const std::unordered_map<std::string, int> kTable = [] {
        std::unordered_map<std::string, int> t;
        for (const char* n : {"bool2", "float2", "int2"}) t[n] = 2;
        for (const char* n : {"bool3", "float3", "int3"}) t[n] = 3;
        for (const char* n : {"bool4", "float4", "int4", "float2x2", "int2x2"}) t[n] = 4;
        for (const char* n : {"float2x3", "float3x2"}) t[n] = 6;
        t["float7"] = 7;
        for (const char* n : {"float2x4", "float4x2"}) t[n] = 8;
        for (const char* n : {"float3x3", "int3x3"}) t[n] = 9;
        for (const char* n : {"float3x4", "float4x3"}) t[n] = 12;
        for (const char* n : {"float4x4", "int4x4"}) t[n] = 16;
        return t;
    }();
    auto it = kTable.find(std::string(type.View()));
    return it == kTable.end() ? 1 : it->second;
}

int DaeFilterFromName(const char* name) {
    static const std::map<std::string, int> kTable = {{"NONE", 0},
                                                      {"NEAREST", 0},
                                                      {"LINEAR", 1},
                                                      {"NEAREST_MIPMAP_NEAREST", 0},
                                                      {"LINEAR_MIPMAP_NEAREST", 1},
                                                      {"NEAREST_MIPMAP_LINEAR", 1},
                                                      {"LINEAR_MIPMAP_LINEAR", 1}};
    // The null test must come first, since the lookup would build a std::string from the pointer.
    // Null and unknown names give 1, the same as LINEAR.
    if (!name) return 1;
    auto it = kTable.find(name);
    return it == kTable.end() ? 1 : it->second;
}

int DaeWrapFromName(const char* name) {
    static const std::map<std::string, int> kTable = {
        {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 0}, {"BORDER", 0}, {"NONE", 0}};
    // Null and unknown names fall back to 1, the same as WRAP.
    if (!name) return 1;
    auto it = kTable.find(name);
    return it == kTable.end() ? 1 : it->second;
}

std::vector<float> ParseDaeFloats(const char* text, int count, float scale) {
    // The result has exactly count values: "1 2" with a count of 3 gives 1, 2, 0, and a null text
    // gives zeros. TinyXML by default condenses white space in text to single blanks, which is why
    // one step past the blank reaches the next number.
    std::vector<float> values(size_t(std::max(0, count)), 0.0f);
    const char* p = text;
    for (int i = 0; i < count && p && *p; ++i) {
        values[size_t(i)] = float(std::atof(p)) * scale;
        p = NextSpace(p);
        if (*p) ++p;
    }
    return values;
}

TMat4 ParseDaeMatrix(const char* text, float unitScale) {
    // The text lists the matrix row by row, so the translation is in values 3, 7 and 11. Asking
    // for 16 values keeps the reads below within the vector when the text is too short.
    const std::vector<float> v = ParseDaeFloats(text, 16, 1.0f);
    TMat4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m(r, c) = v[size_t(r * 4 + c)];
    }
    for (int r = 0; r < 3; ++r) m(r, 3) *= unitScale;
    return m;
}

std::vector<int> ParseDaeInts(const char* text) {
    std::vector<int> values;
    if (!text) return values;
    const char* p = text;
    while (*p == ' ') ++p;
    for (;;) {
        // atoi stops at the blank after the number. A text that is not null gives at least one
        // value, 0 when it is empty, so callers that need an exact count resize the result.
        values.push_back(std::atoi(p));
        const char* s = std::strchr(p, ' ');
        if (!s) break;
        while (*s == ' ') ++s;
        p = s;
    }
    return values;
}

bool ParseDaeNames(const char* text, int count, std::vector<TString>* names) {
    names->clear();
    if (!text) return count <= 0;
    const char* p = text;
    while (*p == ' ') ++p;
    for (int i = 0; i < count; ++i) {
        // The text ended early: the names found so far stay in the list.
        if (!*p) return false;
        const char* end = p;
        while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
        names->push_back(TString::FromBytes(p, size_t(end - p)));
        p = NextSpace(end);
        while (*p == ' ') ++p;
    }
    return true;
}

TColor ReadDaeColor(const TiXmlElement* element) {
    // sscanf leaves the fields it does not reach at 0: "1 0.5 0" gives an alpha of 0, and a
    // missing element gives 0 for all four.
    float c[4] = {0, 0, 0, 0};
    if (const char* text = Text(Child(element, "color"))) std::sscanf(text, "%f %f %f %f", &c[0], &c[1], &c[2], &c[3]);
    return TColor(c[0], c[1], c[2], c[3]);
}

float ReadDaeFloat(const TiXmlElement* element) {
    float f = 0;
    if (const char* text = Text(Child(element, "float"))) std::sscanf(text, "%f", &f);
    return f;
}

bool ReadDaeMatrices(std::vector<TMat4>* matrices, const TDaeFloatAccessor* accessor, float scale) {
    matrices->clear();
    if (!accessor) return true;
    if (accessor->stride == 16 && accessor->components.empty()) return true;
    // An accessor of no array has no elements to read.
    if (!accessor->array) return true;
    // The accessor's count comes from the file, so it is capped by the number of values in the
    // array; as the stride is at least 1, no more elements than that can exist.
    const int count = std::min<long long>(accessor->count, (long long)accessor->array->size());
    for (int e = 0; e < count; ++e) {
        TMat4 m;
        for (int k = 0; k < 16; ++k) m(k / 4, k % 4) = accessor->Value(e, k);
        for (int r = 0; r < 3; ++r) m(r, 3) *= scale;
        matrices->push_back(m);
    }
    return true;
}

// ---- the container ----

bool TDaeFile::Load() {
    const int state = GetState();
    if (state != kAssetNotLoaded) return state == kAssetLoaded;
    if (fileName_.IsEmpty()) return false;
    size_t bytes = 0;
    TiXmlDocument document;
    {
        TFile file;
        if (!file.Open(fileName_, kFileRead)) return false;
        bytes = size_t(std::max(0, file.Length()));
        LoadXmlFile(document, &file, TIXML_ENCODING_UTF8);
    }
    // The parser reports errors of its own under the same code. No root element and an error row
    // of 0 single out the refusal by LoadXmlFile, which sets the error without a position in the
    // text.
    if (document.ErrorId() == TiXmlBase::TIXML_ERROR_PARSING_ELEMENT && !document.RootElement() &&
        document.ErrorRow() == 0) {
        // Refused before parsing: too deep for the parser's recursion.
        DebugLog(FormatArgs("ERROR: Collada File %s is nested too deeply.", fileName_));
        SetState(kAssetFailed);
        return false;
    }
    TiXmlElement* root = document.RootElement();
    if (!root) {
        DebugLog(FormatArgs("ERROR: Collada File %s has no root element.", fileName_));
        return false;
    }
    if (std::strcmp(root->Value(), "COLLADA") != 0) {
        DebugLog(FormatArgs("ERROR: Collada File %s missing 'COLLADA' element.", fileName_));
        return false;
    }
    // The reader keeps pointers into document, which stays alive to the end of this function. The
    // empty texture folder makes it use "textures" beside the file.
    TDaeReader reader(fileName_, BaseName(), root, TString(), bytes);
    TItems items;
    items.cameras = std::move(reader.cameras_);
    items.models = std::move(reader.models_);
    items.meshes = std::move(reader.meshes_);
    items.animations = std::move(reader.animations_);
    // SetItems must precede RegisterItems, which walks the container's lists and not the local
    // ones. The state changes last, so a thread that sees the container loaded finds lists and
    // names in place.
    SetItems(std::move(items));
    RegisterItems();
    SetState(reader.ok_ ? kAssetLoaded : kAssetFailed);
    return reader.ok_;
}

}  // namespace CV50

#pragma once
// The container of a COLLADA (".dae") file: a subset of COLLADA 1.4 read with
// TinyXML into welded meshes, skin meshes, effects, skeletons, skeletal
// animations and skinned models. Also the text readers and the source
// accessor the reader shares between its steps.

#include <cstddef>
#include <vector>

#include "engine/models/containerfile.h"
#include "engine/foundation/mathtypes.h"

class TiXmlElement;

namespace CV50 {

// Deepest node nesting the reader walks; deeper nodes give nothing.
inline constexpr int kDaeMaxDepth = 256;

class TDaeFile : public TContainerFileImpl {
    HV_DECLARE_ASSET_CLASS(TDaeFile, TContainerFileImpl)

public:
    explicit TDaeFile(const TString& fileName) : fileName_(fileName) {}

    // Only in state 0: reads the file (state 1, or 2 when a reading step
    // failed; the items built stay). An unopenable file or a wrong root
    // answers false and leaves state 0; a document nested too deep is refused
    // (state 2) before it is parsed. Other states answer at once.
    bool Load() override;
    TString GetFileName() const override { return fileName_; }

private:
    TString fileName_;
};

using TDaeFilePtr = boost::shared_ptr<TDaeFile>;

// Reads one kind of array of a source by element and component.
template <class T>
struct TDaeAccessor {
    const std::vector<T>* array = nullptr;
    int count = 0;
    int offset = 0;
    int stride = 1;
    std::vector<int> components;

    // Outside the array or the named components: the zero value.
    const T& Value(int element, int component) const {
        static const T kZero{};
        if (array == nullptr || component < 0 || size_t(component) >= components.size() || element < 0) return kZero;
        const long long pos = (long long)element * stride + components[size_t(component)] + offset;
        if (pos < 0 || pos >= (long long)array->size()) return kZero;
        return (*array)[size_t(pos)];
    }
    // The name accessors' reading.
    const T& Name(int element, int component) const { return Value(element, component); }
    size_t ComponentCount() const { return components.size(); }
};

using TDaeFloatAccessor = TDaeAccessor<float>;
using TDaeNameAccessor = TDaeAccessor<TString>;

// Components of a param type (lower case); unknown types count 1.
int DaeParamComponents(const TString& type);
// Point filtering 0, linear 1 / clamp 0, repeat 1, mirror 2.
int DaeFilterFromName(const char* name);
int DaeWrapFromName(const char* name);

// count floats, each times scale; only a space separates values. Never reads
// past the text's end: missing values are 0. A null text gives zeros.
std::vector<float> ParseDaeFloats(const char* text, int count, float scale);
// 16 floats in row order; the translation (fourth column) times unitScale.
TMat4 ParseDaeMatrix(const char* text, float unitScale);
// Integers up to the last space (a trailing space adds a 0); null: none.
std::vector<int> ParseDaeInts(const char* text);
// count whole words; false when the text ends first.
bool ParseDaeNames(const char* text, int count, std::vector<TString>* names);
// "%f %f %f %f" of the element's color child; zeros when missing.
TColor ReadDaeColor(const TiXmlElement* element);
// "%f" of the element's float child; 0 when missing.
float ReadDaeFloat(const TiXmlElement* element);
// One matrix per accessor element (components 0 to 15 in row order), the
// translation times scale; none for a stride-16 accessor without components.
bool ReadDaeMatrices(std::vector<TMat4>* matrices, const TDaeFloatAccessor* accessor, float scale);

}  // namespace CV50

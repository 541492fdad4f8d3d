/*
 * Builds one XML text from two sources: the capabilities of the current graphics device and a
 * saved system report. CollectSystemSpecs adds the device values first, then uses Path to find a
 * section of the report and CopyReportElements to copy chosen children from it. Absence travels
 * through both helpers as a null pointer, so a missing file, section or element ends as "none" and
 * the list of report elements stays the same.
 */
#include "engine/app/systemspecs.h"

#include <tinyxml.h>

#include <cstdio>
#include <initializer_list>

#include "engine/foundation/xmldoc.h"
#include "engine/render/gfx/device.h"

namespace CV50 {

namespace {

void AddTextElement(TiXmlElement& parent, const char* name, const char* text) {
    TiXmlElement element(name);
    element.InsertEndChild(TiXmlText(text));
    parent.InsertEndChild(element);
}

void AddNumberElement(TiXmlElement& parent, const char* name, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    AddTextElement(parent, name, text);
}

// The values the device reports, in the order of the specs document.
void AddDeviceElements(TiXmlElement& root, const gfx::TDevice& device) {
    const gfx::TGfxCaps& caps = device.GetCaps();
    char size[32];
    std::snprintf(size, sizeof(size), "%ux%u", caps.maxTextureWidth, caps.maxTextureHeight);
    AddTextElement(root, "MaxTextureSize", size);
    // The version masks carry the shader kind in the high word.
    AddNumberElement(root, "PixelShaderMask", 0xFFFF0000u | caps.pixelShaderVersion);
    // The mask is written in decimal: a version of 0x0300 becomes 0xFFFE0300, written as
    // 4294836992.
    AddNumberElement(root, "VertexShaderMask", 0xFFFE0000u | caps.vertexShaderVersion);
    AddNumberElement(root, "MaxSimultaneousTextures", caps.maxTextureStages);
    AddNumberElement(root, "MaxPrimitiveCount", caps.maxPrimitiveCount);
}

// Copies each named child of source (or "none") into target.
void CopyReportElements(TiXmlElement& target, const TiXmlElement* source, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const TiXmlElement* child = source != nullptr ? source->FirstChildElement(name) : nullptr;
        // GetText gives null for an element that does not begin with text, so an empty element
        // also reads "none".
        const char* text = child != nullptr ? child->GetText() : nullptr;
        AddTextElement(target, name, text != nullptr ? text : "none");
    }
}

// Follows the names one level at a time, taking the first child that matches. After a miss, at
// stays null and so does the result, whatever names remain.
const TiXmlElement* Path(const TiXmlNode* node, std::initializer_list<const char*> names) {
    const TiXmlElement* element = node != nullptr ? node->ToElement() : nullptr;
    const TiXmlNode* at = node;
    for (const char* name : names) {
        element = at != nullptr ? at->FirstChildElement(name) : nullptr;
        at = element;
    }
    return element;
}

}  // namespace

TString CollectSystemSpecs(const TString& argument) {
    TiXmlDocument doc;
    TiXmlElement root("specs");
    if (const gfx::TDevice* device = gfx::GetDevice()) {
        AddDeviceElements(root, *device);
    } else {
        AddTextElement(root, "NoDX9", kNoDeviceSpecsText);
    }
    // The pointers Path returns lead into report, so it has to outlive the copying below.
    TiXmlDocument report;
    const bool haveReport = LoadXmlDocument(report, kSystemReportFile);
    const TiXmlNode* top = haveReport ? report.FirstChildElement("DxDiag") : nullptr;
    // WriteSystemReport writes neither PageFile nor DirectXVersion, nor the display and sound
    // sections, so with its file all of those come out as "none".
    CopyReportElements(
        root, Path(top, {"SystemInformation"}),
        {"MachineName", "OperatingSystem", "Language", "PageFile", "Processor", "Memory", "DirectXVersion"});
    CopyReportElements(root, Path(top, {"DisplayDevices", "DisplayDevice"}),
                       {"CardName", "Manufacturer", "ChipType", "DACType", "DeviceKey", "DisplayMemory", "CurrentMode",
                        "MonitorMaxRes", "DriverVersion", "DriverDate", "DriverSize", "DDIVersion", "DeviceIdentifier",
                        "VendorID", "DeviceID", "RevisionID"});
    CopyReportElements(root, Path(top, {"DirectSound", "SoundDevices", "SoundDevice"}),
                       {"Description", "HardwareID", "DriverProvider", "PrimaryBuffers"});
    doc.InsertEndChild(root);
    return SaveXmlToString(doc);
}

}  // namespace CV50

/*
 * Gathers facts about the machine from system calls, the environment and /proc/cpuinfo, and writes
 * them as a small XML file. A fact that cannot be obtained leaves its element out and does not
 * fail the report; the result of WriteSystemReport depends on the file output alone.
 */
#include "engine/app/systemreport.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <tinyxml.h>

#include "engine/foundation/log.h"
#include "engine/foundation/xmldoc.h"

namespace CV50 {

namespace {

void AddText(TiXmlElement& parent, const char* name, const std::string& text) {
    TiXmlElement element(name);
    element.InsertEndChild(TiXmlText(text.c_str()));
    parent.InsertEndChild(element);
}

std::string ProcessorName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test. The first match with a colon returns, so one
        // processor is named however many the file lists.
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return std::string();
}

std::string MemoryText() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return std::string();
    // Widened before multiplying so that a 32-bit long does not overflow: 2097152 pages of 4096
    // bytes give "8192MB RAM".
    return std::to_string(static_cast<long long>(pages) * pageSize / (1024 * 1024)) + "MB RAM";
}

}  // namespace

bool WriteSystemReport(const TString& folder) {
    std::string path(folder.View());
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += kSystemReportName;

    TiXmlElement info("SystemInformation");
    char host[256] = {};
    // The last byte stays zero, so a truncated host name is still terminated.
    if (gethostname(host, sizeof host - 1) == 0) AddText(info, "MachineName", host);
    utsname system{};
    if (uname(&system) == 0) AddText(info, "OperatingSystem", std::string(system.sysname) + " " + system.release);
    if (const char* language = std::getenv("LANG")) AddText(info, "Language", language);
    const std::string processor = ProcessorName();
    if (!processor.empty()) AddText(info, "Processor", processor);
    const std::string memory = MemoryText();
    if (!memory.empty()) AddText(info, "Memory", memory);
    TiXmlElement root("DxDiag");
    // TinyXML inserts a copy, so info must be complete before this line, and root before it goes
    // into doc.
    root.InsertEndChild(info);
    TiXmlDocument doc;
    doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    doc.InsertEndChild(root);

    const TString text = SaveXmlToString(doc);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.CStr(), static_cast<std::streamsize>(text.ByteLength()));
    // A failed open or write leaves the stream in error too, so this one test covers all three
    // steps.
    if (!out.flush()) {
        DebugLog(FormatArgs("Could not write the system report %s", path.c_str()));
        return false;
    }
    return true;
}

}  // namespace CV50

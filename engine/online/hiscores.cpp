/*
 * Keeps users, score tables and medals in memory, saves them as one enciphered XML file and sets
 * up an optional score server library. Loading runs from Load through LoadFromBytes, which checks
 * the sum, deciphers the body and parses its elements into three maps; saving runs back through
 * BuildText, BuildFile and a file replacement. Both directions share one cipher object, so its key
 * has to be set before either starts. A load that fails leaves the maps empty.
 */
#include "engine/online/hiscores.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>

#include <cstring>

#include "engine/foundation/sharedlib.h"
#include "engine/foundation/collate.h"
#include "engine/foundation/config.h"
#include "engine/foundation/file.h"
#include "engine/foundation/format.h"
#include "engine/foundation/log.h"
#include "engine/foundation/vpath.h"
#include "engine/foundation/xmldoc.h"
#include "engine/online/gamestate.h"

namespace CV50 {

namespace {

constexpr char kXmlHead[] = "<?xml version=\"1.0\"?>\n";

TString TextAttr(const TiXmlElement& e, const char* name) {
    const char* value = e.Attribute(name);
    return TString(value != nullptr ? value : "");
}

int IntAttr(const TiXmlElement& e, const char* name) {
    const char* value = e.Attribute(name);
    return value != nullptr ? GameStateInt(TString(value)) : 0;
}

// The element as TinyXML's standard printer writes it: four spaces a level,
// attributes encoded, a value holding a double quote in single quotes.
void AppendPrinted(std::string& out, const TiXmlElement& element) {
    TiXmlPrinter printer;
    element.Accept(&printer);
    out += printer.CStr();
}

// write may take only part of the data, so the loop moves on by what it took, and a call
// interrupted by a signal is tried again.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Writes the bytes beside path, flushes them to the disk and renames the copy
// over path, so that a crash at any point leaves either the old or the new file
// whole. (The folder is not flushed: after a power cut the old file may come
// back, which is whole too.)
bool ReplaceFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The copy sits in the target's own folder because rename replaces a file in one step only
    // within one file system.
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The flush comes before the rename, or a crash could leave the new name on data not yet on
    // the disk.
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

// XORs byte i into slot i % 4 and reads the slots low byte first, whatever the machine's byte
// order. The bytes 1, 2, 3, 4, 5 give slots 4, 2, 3, 4 (1 ^ 5 = 4), so 0x04030204; an empty body
// gives 0.
uint32_t HiscoreChecksum(const uint8_t* body, size_t length) {
    uint8_t word[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < length; ++i) word[i % 4] ^= body[i];
    return uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
}

THvHiscores::THvHiscores(bool savingOn) : savingOn_(savingOn) {
    key_ = GetConfig(TString("encryptionkey"));
    if (key_.IsEmpty()) DebugLog(FormatArgs("ERROR: No encryption key set before THvHiscores construction!"));
    // Load deciphers the file, so the key goes in first. LoadLocalServer comes last because it
    // passes gameId_ and key_ on.
    cipher_.SetKey(key_);
    gameId_ = GetConfig(TString("hvgamehandle"));
    if (gameId_.IsEmpty()) gameId_ = GetConfig(TString("gamename"));
    version_ = GetConfig(TString("version"));
    Load();
    LoadLocalServer();
}

// The server library stays loaded: it may keep threads or data of its own.
THvHiscores::~THvHiscores() = default;

void THvHiscores::Clear() {
    users_.clear();
    tables_.clear();
    medals_.clear();
}

// One pass each: the cipher's padding makes the sizes known beforehand.
std::vector<uint8_t> THvHiscores::Encipher(const void* data, size_t length) {
    // Padding adds 1 to 8 bytes, so the size is the next multiple of 8 above the length: 4 gives
    // 8, 8 gives 16, 13 gives 16. A cipher failure returns an empty vector.
    std::vector<uint8_t> out((length / 8 + 1) * 8);
    if (cipher_.Encrypt(data, static_cast<int>(length), out.data(), static_cast<int>(out.size()), false) != 0)
        return {};
    out.resize(static_cast<size_t>(cipher_.GetLastLength()));
    return out;
}

std::vector<uint8_t> THvHiscores::Decipher(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out(length);
    if (cipher_.Decrypt(data, static_cast<int>(length), out.data(), static_cast<int>(out.size()), false) != 0)
        return {};
    out.resize(static_cast<size_t>(cipher_.GetLastLength()));
    return out;
}

bool THvHiscores::Load() {
    Clear();
    TFile file;
    if (!file.Open(TString(kHiscoreFile), kFileRead)) return false;
    file.Seek(0, kSeekEnd);
    const int size = file.Tell();
    file.Seek(0, kSeekStart);
    if (size <= 8) return false;
    if (static_cast<size_t>(size) > kMaxHiscoreFileBytes) {
        DebugLog(FormatArgs("%d bytes is too large a file; ignoring saved score data.", size));
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read cuts the vector, so LoadFromBytes judges only bytes that came from the file.
    bytes.resize(file.Read(bytes.data(), static_cast<unsigned>(bytes.size())));
    file.Close();
    return LoadFromBytes(bytes.data(), bytes.size());
}

bool THvHiscores::LoadFromBytes(const uint8_t* data, size_t length) {
    Clear();
    if (length <= 8 || length > kMaxHiscoreFileBytes) return false;
    // The last 8 bytes are the enciphered checksum: a 112-byte file has a body of 104.
    const size_t bodyLength = length - 8;
    // A body that is not whole cipher blocks cannot be ours: a mismatch like any other.
    bool match = bodyLength % 8 == 0;
    if (match) {
        // The sum covers the body as it lies in the file, still enciphered, so damage shows before
        // the body is deciphered. An empty result from a failed Decipher counts as a mismatch.
        const std::vector<uint8_t> check = Decipher(data + bodyLength, 8);
        const uint32_t sum = HiscoreChecksum(data, bodyLength);
        match = check.size() >= 4 && (uint32_t(check[0]) | uint32_t(check[1]) << 8 | uint32_t(check[2]) << 16 |
                                      uint32_t(check[3]) << 24) == sum;
    }
    if (!match) {
        DebugLog(FormatArgs("High score checksum did not match; ignoring saved score data.\n"));
        return false;
    }
    const std::vector<uint8_t> plain = Decipher(data, bodyLength);
    // Within the deciphered length, up to the first NUL.
    std::string text(reinterpret_cast<const char*>(plain.data()), plain.size());
    text.resize(std::strlen(text.c_str()));
    // TinyXML parses nested elements by recursion, so the depth is bounded before Parse to keep a
    // deep file from exhausting the stack.
    if (!XmlNestingWithin(text)) {
        DebugLog(FormatArgs("saved score data nested too deeply; ignoring it."));
        return false;
    }
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // The elements stand side by side without a common root, as BuildText writes them.
    for (const TiXmlElement* e = doc.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string_view tag = e->ValueStr();
        if (tag == "user") {
            User user{TextAttr(*e, "player"), TextAttr(*e, "name"), TextAttr(*e, "pass")};
            users_[user.player] = user;
        } else if (tag == "score") {
            // A table without rows is dropped, so one saved empty is gone after the next load.
            if (e->FirstChildElement("row") == nullptr) continue;
            Table table;
            table.name = TextAttr(*e, "name");
            for (const TiXmlElement* r = e->FirstChildElement("row"); r != nullptr; r = r->NextSiblingElement("row")) {
                Row row;
                row.rank = IntAttr(*r, "rank");
                row.score = IntAttr(*r, "score");
                row.submitted = IntAttr(*r, "submit") >= 1;
                row.guid = TextAttr(*r, "guid");
                row.name = TextAttr(*r, "name");
                row.gameData = TextAttr(*r, "gameData");
                row.version = TextAttr(*r, "version");
                table.rows.push_back(row);
            }
            // A later table of the same name replaces the earlier one, whereas repeated medals
            // elements of one user add to the same list.
            tables_[table.name] = std::move(table);
        } else if (tag == "medals") {
            // Medals are awarded under the empty user: an empty user attribute is
            // loaded, only a missing one is skipped.
            const char* user = e->Attribute("user");
            if (user == nullptr) continue;
            std::vector<Medal>& list = medals_[TString(user)];
            for (const TiXmlElement* m = e->FirstChildElement("medal"); m != nullptr;
                 m = m->NextSiblingElement("medal")) {
                list.push_back(Medal{TextAttr(*m, "medalname"), TextAttr(*m, "type"), TextAttr(*m, "mode"),
                                     TextAttr(*m, "gameData"), IntAttr(*m, "submit") > 0});
            }
        }
    }
    return true;
}

std::string THvHiscores::BuildText() const {
    std::string text = kXmlHead;
    for (const auto& [player, user] : users_) {
        TiXmlElement e("user");
        e.SetAttribute("player", user.player.CStr());
        e.SetAttribute("name", user.name.CStr());
        e.SetAttribute("pass", user.pass.CStr());
        AppendPrinted(text, e);
    }
    for (const auto& [name, table] : tables_) {
        TiXmlElement e("score");
        e.SetAttribute("name", table.name.CStr());
        for (const Row& row : table.rows) {
            TiXmlElement r("row");
            r.SetAttribute("rank", row.rank);
            r.SetAttribute("score", row.score);
            r.SetAttribute("submit", row.submitted ? 1 : 0);
            // Empty fields are left out and read back as empty through TextAttr.
            if (row.guid.NotEmpty()) r.SetAttribute("guid", row.guid.CStr());
            if (row.name.NotEmpty()) r.SetAttribute("name", row.name.CStr());
            if (row.gameData.NotEmpty()) r.SetAttribute("gameData", row.gameData.CStr());
            if (row.version.NotEmpty()) r.SetAttribute("version", row.version.CStr());
            // TinyXML inserts a copy, so the row's attributes must be set before this call.
            e.InsertEndChild(r);
        }
        AppendPrinted(text, e);
    }
    for (const auto& [user, list] : medals_) {
        TiXmlElement e("medals");
        e.SetAttribute("user", user.CStr());
        for (const Medal& medal : list) {
            TiXmlElement m("medal");
            m.SetAttribute("medalname", medal.medalname.CStr());
            m.SetAttribute("type", medal.type.CStr());
            m.SetAttribute("mode", medal.mode.CStr());
            m.SetAttribute("gameData", medal.gameData.CStr());
            m.SetAttribute("submit", medal.submitted ? 1 : 0);
            e.InsertEndChild(m);
        }
        AppendPrinted(text, e);
    }
    return text;
}

std::vector<uint8_t> THvHiscores::BuildFile() {
    const std::string text = BuildText();
    // The final NUL is enciphered too, and LoadFromBytes cuts the text there. A text of 100 bytes
    // makes 101, padded to 104, and the checksum block brings the file to 112.
    std::vector<uint8_t> file = Encipher(text.c_str(), text.size() + 1);
    const uint32_t sum = HiscoreChecksum(file.data(), file.size());
    // Low byte first, the order in which LoadFromBytes puts the sum together.
    const uint8_t sumBytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)};
    const std::vector<uint8_t> check = Encipher(sumBytes, 4);
    file.insert(file.end(), check.begin(), check.end());
    return file;
}

bool THvHiscores::Save() {
    if (!savingOn_) return false;
    TPathKind kind = TPathKind::kNone;
    const TString path = ResolvePath(TString(kHiscoreFile), false, &kind);
    // A path that resolves to anything but a disk file can't be replaced by rename, so nothing is
    // written.
    if (path.IsEmpty() || kind != TPathKind::kDisk) {
        DebugLog(FormatArgs("%s has no place on the disk; not saved.", kHiscoreFile));
        return false;
    }
    if (!ReplaceFileSafely(std::string(DiskPath(path).View()), BuildFile())) {
        DebugLog(FormatArgs("cannot write %s: %s", kHiscoreFile, std::strerror(errno)));
        return false;
    }
    return true;
}

int THvHiscores::GetMedalCount() const {
    auto it = medals_.find(user_);
    return it != medals_.end() ? static_cast<int>(it->second.size()) : 0;
}

bool THvHiscores::GetMedal(int index, TString* name, bool* modeBound, TString* mode, TString* gameData) const {
    // An index below the count means the user has an entry, so the lookup with at cannot throw. On
    // false the outputs stay untouched.
    if (index < 0 || index >= GetMedalCount()) return false;
    const Medal& medal = medals_.at(user_)[static_cast<size_t>(index)];
    if (name != nullptr) *name = medal.medalname;
    if (modeBound != nullptr) *modeBound = medal.type.View() != "game";
    if (mode != nullptr) *mode = medal.mode;
    if (gameData != nullptr) *gameData = medal.gameData;
    return true;
}

// A game-wide medal is held once per user, a mode-bound one once per mode: "Ace" won in mode
// "easy" and then "hard" makes two entries, and winning it in "easy" again changes nothing, not
// even its gameData. A new entry is saved at once and stays in memory when Save fails.
void THvHiscores::AwardMedal(const TString& name, bool modeBound, const TString& gameData) {
    std::vector<Medal>& list = medals_[user_];
    const char* type = modeBound ? "type" : "game";
    for (const Medal& medal : list) {
        if (medal.medalname == name && medal.type.View() == type && (!modeBound || medal.mode == mode_)) return;
    }
    list.push_back(Medal{name, TString(type), mode_, gameData, false});
    Save();
}

bool THvHiscores::LoadLocalServer() { return LoadLocalServerFrom(GetProgramFolder()); }

bool THvHiscores::LoadLocalServerFrom(const std::string& folder) {
    if (server_ != nullptr) return true;
    if (folder.empty()) return false;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    server_ = OpenLibraryInFolder(TString(base.c_str()), kHiscoreServerLibrary, true);
    if (server_ == nullptr)
        server_ = OpenLibraryInFolder(TString((base + "assets/").c_str()), kHiscoreServerLibrary, true);
    if (server_ == nullptr) return false;
    using CreateFn = int32_t (*)();
    using InfoFn = void (*)(int32_t, const char*, const char*, const char**, int, const char**, int);
    using DefFileFn = void (*)(int32_t);
    // From here on the result is true because the library was opened: a missing export is logged
    // or passed over, and the handle then keeps its earlier value.
    if (auto create = reinterpret_cast<CreateFn>(dlsym(server_, "HiscoreServer_CreateLocalServer"))) {
        serverHandle_ = create();
    } else {
        DebugLog(FormatArgs("%s lacks HiscoreServer_CreateLocalServer", kHiscoreServerLibrary));
    }
    if (GetConfig(TString("hvgamehandle")).NotEmpty()) {
        std::vector<TString> modes, medals;
        // Names are numbered from 1 and the first empty one ends the list: with 1, 2 and 4 set,
        // only 1 and 2 are taken.
        for (int i = 1;; ++i) {
            TString value = GetConfig(FormatArgs("%s%d", "hvgamemodename", i));
            if (value.IsEmpty()) break;
            modes.push_back(value);
        }
        for (int i = 1;; ++i) {
            TString value = GetConfig(FormatArgs("%s%d", "hvgamemedalname", i));
            if (value.IsEmpty()) break;
            medals.push_back(value);
        }
        auto info = reinterpret_cast<InfoFn>(dlsym(server_, "HiscoreServer_SetServerInfo"));
        // Without a mode name the library gets no server info, even when there are medals; an
        // empty medal list is passed with count 0.
        if (!modes.empty() && info != nullptr) {
            // The pointers lead into the strings of modes and medals, which must stay unchanged
            // until info returns.
            std::vector<const char*> modeTexts, medalTexts;
            for (const TString& m : modes) modeTexts.push_back(m.CStr());
            for (const TString& m : medals) medalTexts.push_back(m.CStr());
            info(serverHandle_, gameId_.CStr(), key_.CStr(), modeTexts.data(), static_cast<int>(modeTexts.size()),
                 medalTexts.data(), static_cast<int>(medalTexts.size()));
        }
    } else if (auto defFile = reinterpret_cast<DefFileFn>(dlsym(server_, "HiscoreServer_LoadServerDefFile"))) {
        defFile(serverHandle_);
    }
    return true;
}

}  // namespace CV50

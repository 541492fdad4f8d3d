#pragma once
// The player's medals, hiscore users and score tables, kept in "user:hiscore.dat":
// the XML text and its NUL enciphered with TEncryption (keyed by the
// configuration value encryptionkey), then the enciphered 4-byte checksum of
// the body. The file is outside input: it is read only up to 16 MiB, a body
// whose length is not a multiple of 8 or whose checksum differs is ignored
// (logged), and the text is parsed within its deciphered length. Every award
// rewrites the file through a temporary file renamed over the old one, so a
// crash leaves one whole file. The text and the key are never logged.
// Also loads the optional local hiscore server library "hvservlet_stub.dll"
// (from the program folder or its assets folder, never the system's search)
// and hands it the game's identity, modes and medals. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/encryption.h"
#include "engine/foundation/tstring.h"

namespace CV50 {

inline constexpr char kHiscoreFile[] = "user:hiscore.dat";
inline constexpr char kHiscoreServerLibrary[] = "hvservlet_stub.dll";
inline constexpr size_t kMaxHiscoreFileBytes = 16u << 20;

// The body checksum: byte i XORed into byte (i mod 4) of a zero word, byte 0 lowest.
uint32_t HiscoreChecksum(const uint8_t* body, size_t length);

class THvHiscores {
public:
    struct User {
        TString player, name, pass;
    };
    struct Row {
        int rank = 0;
        int score = 0;
        TString name, gameData, version, guid;
        bool submitted = false;
    };
    struct Table {
        TString name;
        std::vector<Row> rows;
    };
    struct Medal {
        TString medalname, type, mode, gameData;
        bool submitted = false;
    };

    // Reads the key, the game id (hvgamehandle, else gamename) and the version
    // from the configuration, loads the file, then the local server.
    explicit THvHiscores(bool savingOn);
    ~THvHiscores();
    THvHiscores(const THvHiscores&) = delete;
    THvHiscores& operator=(const THvHiscores&) = delete;

    // Reads "user:hiscore.dat" into the maps; false (the maps empty) when the
    // file is missing, too short, too long, or its checksum does not match.
    bool Load();
    // Writes the file when saving is on; false (with a log line) when it cannot.
    bool Save();
    // The file's bytes from the current maps, and the reverse (as Load).
    std::vector<uint8_t> BuildFile();
    bool LoadFromBytes(const uint8_t* data, size_t length);
    // The XML text the file holds.
    std::string BuildText() const;

    void SetMode(const TString& mode) { mode_ = mode; }
    int GetMedalCount() const;
    // False when index is outside 0..count-1; otherwise fills the outputs given.
    bool GetMedal(int index, TString* name, bool* modeBound, TString* mode, TString* gameData) const;
    // Appends the medal for the current mode unless it is held, then saves.
    void AwardMedal(const TString& name, bool modeBound, const TString& gameData);

    // Loads the local server library once from the program folder (then its
    // "assets" folder) and hands it the game's information. False when absent.
    bool LoadLocalServer();
    bool LoadLocalServerFrom(const std::string& folder);
    int32_t GetServerHandle() const { return serverHandle_; }

    const std::map<TString, User>& Users() const { return users_; }
    const std::map<TString, Table>& Tables() const { return tables_; }
    const std::map<TString, std::vector<Medal>>& Medals() const { return medals_; }

private:
    std::vector<uint8_t> Encipher(const void* data, size_t length);
    std::vector<uint8_t> Decipher(const uint8_t* data, size_t length);
    void Clear();

    TString gameId_;
    TString key_;
    TString version_;
    TString user_;
    TString mode_;
    std::map<TString, User> users_;
    std::map<TString, Table> tables_;
    std::map<TString, std::vector<Medal>> medals_;
    TEncryption cipher_;
    bool savingOn_ = false;
    void* server_ = nullptr;
    int32_t serverHandle_ = 0;
};

}  // namespace CV50

#pragma once
// The portal bridge: editions made for game portals run inside a host program
// and talk to it through the game-state store. The game's keys ("score",
// "gameover", "pause"...) become text calls posted to the host window in
// 8-byte pieces; the host's codes arrive as the key "windowmessage". The bridge
// keeps a play clock that stops while the host pauses the game, mutes the game
// while it must be silent and keeps engine time from running across pauses.
// The portal state is one set for the process; it is reset when the last
// portal handler is deleted. Main thread only.

#include <cstdint>
#include <string>

#include "engine/online/gamestate.h"

namespace CV50 {

class TKestPellorHandler : public TGameStateHandler {
public:
    TKestPellorHandler();
    ~TKestPellorHandler() override;

    bool OnSetState(const TString& key, const TString& value) override;
    TString OnGetState(const TString& key, const TString& value) override;
    bool QueryRestartMode() override;
    bool QueryJumpToMenu() override;
    bool QueryMuteGame() override;
    bool QueryPaused() override;

private:
    bool nolt_ = false;
};

// Each adds one new handler to the store's handler list. Kest: for "-kest" and
// again for "-pq=" (a host-less kest mode); pellor: "-pellor"; nolt: "-nolt"
// (the handler answers its keys but posts nothing).
void InstallKestHandler();
void InstallPellorHandler();
void InstallNoltHandler();

// Milliseconds spent in finished focus pauses in the kest or pellor mode, else
// 0; the platform's clock leaves them out.
uint32_t GetPortalPausedTime();

// Posts the text with its NUL to the host window in 8-byte pieces (wParam bytes
// 0-3, lParam bytes 4-7, little-endian), then pauses when asked (never in the
// pellor mode) and re-evaluates the mute. With "-pq=" nothing is posted.
void PostToHost(const std::string& text, bool pauseAfter);

// The focus pause the host asks for (codes 4, then 5, 6, 9 or 10).
void PortalPause();
void PortalResume();

}  // namespace CV50

-- The game's main script: the whole game is the scene framework's window,
-- held by the modal "Orvel" over the 1024 x 768 game. The framework loads
-- "gamedata.ols", whose start actions play the screen sequence "main": the
-- loading screen while the title loads, then the title. Closing the window
-- ends the program.

-- The play session's metrics record, written at shutdown when metrics are
-- on (options=glimmet=1): the play time, the room visits and where the
-- pointer was when the key was taken.
SetState("begin-session", "play")
SetState("add-timer", "ScreenPlayTime")
SetState("add-state", "RoomVisits")
SetState("add-state", "XCoordinate")
SetState("add-state", "YCoordinate")
SetState("end-session", "play")

PushModal("Orvel")
DoWindow { typename = "OrvelWindow", name = "orvel", w = 1024, h = 768 }
DoFitToChildren()

-- The game's main script. The screen library's waiting functions must run in
-- a coroutine: the engine runs the function returned here as one.

-- The play session's metrics record, written at shutdown when metrics are
-- on (options=glimmet=1): the play time, the room visits and where the
-- pointer was when the key was taken.
SetState("begin-session", "play")
SetState("add-timer", "ScreenPlayTime")
SetState("add-state", "RoomVisits")
SetState("add-state", "XCoordinate")
SetState("add-state", "YCoordinate")
SetState("end-session", "play")

return function()
  DoModal("scripts/startscreen.lua")
  -- Whichever way the start screen closes, the game is over.
  PostMessage(CreateNamedMessage(kQuitNow, ""))
end

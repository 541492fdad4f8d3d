-- The game's main script. The screen library's waiting functions must run in
-- a coroutine: the engine runs the function returned here as one.
return function()
  DoModal("scripts/startscreen.lua")
  -- Whichever way the start screen closes, the game is over.
  PostMessage(CreateNamedMessage(kQuitNow, ""))
end

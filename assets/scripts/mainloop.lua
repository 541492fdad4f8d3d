-- The game's main script: the whole game is the scene framework's window,
-- held by the modal "Orvel" over the 1024 x 768 game. The framework loads
-- "gamedata.ols", whose start actions play the screen sequence "main": the
-- loading screen while the title loads, then the title. Closing the window
-- ends the program.
PushModal("Orvel")
DoWindow { typename = "OrvelWindow", name = "orvel", w = 1024, h = 768 }
DoFitToChildren()

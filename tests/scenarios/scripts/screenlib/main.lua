-- A main window for DoMainWindow: a panel, closed right away.
MakeDialog { Window { name = "mainpanel", w = 320, h = 200 } }
mainDepth = GetWindowDepth()
CloseWindow()

-- The cross-sell dialog: up to eight games, each a description (filled from
-- "xsell/xsell.xml" by SetupXSell, which also hides the unused slots) and a
-- button opening its link; the site button and two logos below, and the
-- close button, over a backdrop. SetupXSell spreads the games shown over the
-- eight slots' band. The buttons and logos are laid out by their centres:
-- SetupXSell moves each by half its size, within its parent (autoexpand).
-- Positions are in the 1024 x 768 game.

local kFace = "fonts/default.mvec"
local kLink = { "xsell/link.png", "xsell/link_down.png", "xsell/link_over.png" }

local panel = {
  name = "panel", x = 192, y = 84, w = 640, h = 600,
  Bitmap { name = "plate", image = "xsell/panel.png" },
  Text {
    name = "centertext1", x = 24, y = 16, w = 592, h = 40,
    flags = kHAlignCenter + kVAlignCenter, font = { kFace, 24, Color(255, 208, 112) },
  },
  Text {
    name = "centertext2", x = 24, y = 432, w = 592, h = 32,
    flags = kHAlignCenter + kVAlignCenter, font = { kFace, 16, Color(176, 190, 228) },
  },
}
for i = 1, 8 do
  local top = 66 + (i - 1) * 45
  table.insert(panel, Text {
    name = "descrip" .. i, x = 32, y = top, w = 450, h = 42,
    flags = kVAlignCenter, font = { kFace, 16, Color(226, 232, 250) },
  })
  table.insert(panel, Button {
    name = "xsellbutton" .. i, x = 550, y = top + 21, graphics = kLink, sound = "waves/click",
    command = function() LaunchGameLink(i) end,
  })
end
table.insert(panel, Bitmap { name = "sitelogo", image = "xsell/sitelogo.png", x = 100, y = 500 })
table.insert(panel, Button {
  name = "gamesite", x = 320, y = 500, graphics = kLink, sound = "waves/click",
  command = function() LaunchGameLink(0) end,
})
table.insert(panel, Bitmap { name = "halvanelogo", image = "xsell/halvanelogo.png", x = 540, y = 500 })
table.insert(panel, Button {
  name = "close", x = 240, y = 540, cancel = true, sound = "waves/click",
  graphics = { "xsell/close.png", "xsell/close_down.png", "xsell/close_over.png" },
  command = function() CloseWindow() end,
  Text {
    name = "label", w = 160, h = 48, label = "xsellclose",
    flags = kHAlignCenter + kVAlignCenter, font = { kFace, 22, Color(255, 255, 255) },
  },
})

-- The dialog is drawn alone: its backdrop fills the screen round the panel, which it holds.
MakeDialog {
  XSellWindow {
    name = "xsell", x = 0, y = 0, w = 1024, h = 768, autoexpand = 1,
    Bitmap { name = "backdrop", image = "xsell/back.png", w = 1024, h = 768, Window(panel) },
  },
}
SetupXSell()

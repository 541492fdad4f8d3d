-- The start screen: a dialog over the backdrop with a title, a picture, a
-- name entry, a volume slider, a music toggle and the button that quits;
-- both buttons click ("waves/click.ogg", written by tools/mkclicks).
-- Labels are keys of "strings.xml". Positions are in the 1024 x 768 game.

local kFace = "fonts/default.mvec"
local kLabelFont = { kFace, 18, Color(226, 232, 250) }

MakeDialog {
  Bitmap { name = "background", image = "images/background.png", autoscale = true },
  Window {
    name = "startdialog", x = 212, y = 144, w = 600, h = 480,
    Bitmap { name = "panel", image = "images/panel.png" },
    Text {
      name = "title", x = 20, y = 16, w = 560, h = 64, label = "starttitle",
      flags = kHAlignCenter + kVAlignCenter, font = { kFace, 36, Color(255, 208, 112) },
    },
    Bitmap { name = "picture", image = "images/picture.png", x = 30, y = 100 },
    Text {
      name = "caption", x = 30, y = 292, w = 240, h = 84, label = "startcaption",
      flags = kHAlignCenter, font = { kFace, 16, Color(176, 190, 228) },
    },
    Text { name = "namelabel", x = 300, y = 100, w = 270, h = 26, label = "namelabel", font = kLabelFont },
    Bitmap { name = "namefield", image = "images/field.png", x = 300, y = 128 },
    TextEdit {
      name = "playername", x = 312, y = 132, w = 248, h = 28, label = "Player", length = 16,
      flags = kVAlignCenter, font = { kFace, 20, Color(27, 38, 68) },
    },
    Text { name = "volumelabel", x = 300, y = 184, w = 270, h = 26, label = "volumelabel", font = kLabelFont },
    Slider {
      name = "volume", x = 300, y = 212, w = 270, h = 28, value = 0.7,
      railtop = "images/rail_top.png", railmid = "images/rail_mid.png", railbot = "images/rail_bottom.png",
      sliderimage = "images/thumb.png", sliderrollimage = "images/thumb_hover.png",
    },
    Button {
      name = "music", type = kToggle, x = 300, y = 262, w = 240, h = 28, on = true, sound = "waves/click",
      graphics = { "images/check_off.png", "images/check_on.png", "images/check_off_hover.png",
                   "images/check_on_hover.png" },
      Text { name = "label", x = 38, w = 200, h = 28, label = "musiclabel", flags = kVAlignCenter, font = kLabelFont },
    },
    Button {
      name = "quit", x = 220, y = 404, cancel = true, sound = "waves/click",
      graphics = { "images/button.png", "images/button_pressed.png", "images/button_hover.png" },
      command = function() PostMessage(CreateNamedMessage(kQuitNow, "")) end,
      Text {
        name = "label", w = 160, h = 48, label = "quitlabel",
        flags = kHAlignCenter + kVAlignCenter, font = { kFace, 22, Color(255, 255, 255) },
      },
    },
  },
}
SetFocus("playername")

-- Every function the engine binds into the window script, called as a game's
-- script calls it, each result checked here. It runs as the program runs
-- "scripts/mainloop.lua": this chunk first, then the function it returns as the
-- script's coroutine, which may wait for messages. The test that runs it
-- (tests/engine/app/bindingsscript_test.cpp) gives it the assets beside it, sets
-- the configuration key "tutorial" to 1, and plays the player: whenever
-- gPressKey holds a key it presses that key. bindings_done ends the run.

-- Numbers and time.
local roll = RandRange(1, 6)
assert(roll >= 1 and roll <= 6 and roll % 1 == 0, "RandRange: a whole number from 1 to 6")
assert(RandRange(3, 3) == 3, "RandRange: a range of one number")
assert(RandRange(-7, -7) == -7, "RandRange: below zero")

local chance = RandFloat()
assert(chance >= 0 and chance < 1, "RandFloat: from 0 up to 1")

local started = GetTimer()
assert(type(started) == "number" and started >= 0, "GetTimer")

-- Configuration and text.
assert(GetConfig("tutorial", "0") == "1", "GetConfig: a key that is set")
assert(GetConfig("no_such_key", "fallback") == "fallback", "GetConfig: the default")

assert(IsEnabled("tutorial") == true, "IsEnabled: a key set to 1")
assert(IsEnabled("no_such_key") == false, "IsEnabled: a key not set")

assert(_GetString("greeting", "Ann", "", "", "", "") == "Hello, Ann!", "_GetString: from strings.xml")
assert(_GetString("#As it stands") == "As it stands", "_GetString: a text behind #")

local label, key = StripKeyFromLabel("&Quit")
assert(label == "Quit" and key == "@Q", "StripKeyFromLabel")
assert(select(2, StripKeyFromLabel("Save")) == "", "StripKeyFromLabel: no key")

assert(TagHotKey("@Q", "Quit") == "<u>Q</u>uit", "TagHotKey")
assert(TagHotKey("@z", "Quit") == "Quit", "TagHotKey: no such letter")

assert(StringToClipboard("copied from the game") == true, "StringToClipboard")

-- The scripting core's helpers.
local first, second = toparams({ "a", "b" })
assert(first == "a" and second == "b", "toparams")

assert(DebugOut("a line nobody reads") == nil, "DebugOut")

_ALERT("bindings: a line for the log")

local dumped
local keepDebugOut = DebugOut
DebugOut = function(text) dumped = text end
Dumptable({ level = 3 })
DebugOut = keepDebugOut
assert(dumped == "Dump Table: \n  level -> 3\n", "Dumptable")

assert(DumpTable == Dumptable, "DumpTable is Dumptable")

_accumulated_table_data = ""
_Internal_DumpTable({ x = 1 }, 4)
assert(_accumulated_table_data == "    x -> 1\n", "_Internal_DumpTable")

_accumulated_table_data = ""
_Internal_DumpEntry("door", "open", 0)
assert(_accumulated_table_data == "door -> open\n", "_Internal_DumpEntry")
_accumulated_table_data = ""

-- The game state.
_SetState("chapter", "2")
assert(GetState("chapter") == "2", "GetState")

_SetState("++visits", "")
_SetState("++visits", "")
assert(GetState("visits") == "2", "_SetState: ++ counts up")

assert(QueryMuteGame() == false, "QueryMuteGame: sound on")
_SetState("mute", "1")
assert(QueryMuteGame() == true, "QueryMuteGame: muted")
_SetState("mute", "0")

assert(QueryRestartMode() == false, "QueryRestartMode")
assert(QueryJumpToMenu() == false, "QueryJumpToMenu")

-- Asset lists.
LoaderReset()
_Load("lists/pictures.lua", "gSpare")
_Unload("lists/pictures.lua", "gSpare")
_Load("lists/pictures.lua", "gPictures")

-- Movies: this platform plays none, so each answers as without a movie.
assert(_StartMovie("movies/intro.swf", true, false) == false, "_StartMovie: no movie player")
assert(IsMovieReady() == false, "IsMovieReady")
assert(_IsMoviePlaying() == false, "_IsMoviePlaying")
assert(_GetMovieVariable("score", "0") == "0", "_GetMovieVariable: the default")
assert(_SetMovieVariable("score", "10") == false, "_SetMovieVariable: no movie")
StopMovie()

-- Drawing straight to the screen.
FillRect({ 0, 0, 100, 50 }, { 1, 0, 0, 1 })
UpdateWindow()
SetTopModalOnly(true)

-- Windows and messages: run in the script's coroutine, which may wait.
return function()
  local depth = GetWindowDepth()
  local dialog = PushModal("bindings")
  assert(#dialog == 8 and GetWindowDepth() == depth + 1, "PushModal")

  SetWindowName("bindings_dialog")
  assert(GetLabel("bindings_dialog") == "bindings_dialog_is_not_a_TText_window_or_TButton", "SetWindowName")

  -- One window built by hand, as Window { ... } builds one.
  GenericCreate({ typename = "Text", name = "caption", label = "#Hello", w = 200, h = 30 })
  PostCreate({ typename = "Text" }, "Text")
  PopWindow()
  assert(GetLabel("caption") == "Hello", "GenericCreate")

  SetLabel("caption", "Goodbye")
  assert(GetLabel("caption") == "Goodbye", "SetLabel")
  assert(GetLabel("nothing") == "nothing_is_not_found", "GetLabel: no such window")

  MakeDialog {
    Window { name = "panel", w = 300, h = 200,
      Button { name = "ok", type = kToggle, x = 10, y = 10, w = 60, h = 20,
        Text { name = "label", label = "ok_text", w = 60, h = 20 },
        function() DoSelectLayer(1) end,
        Bitmap { name = "pressed_look", w = 60, h = 20 },
      },
      Bitmap { name = "picture", x = 100, y = 10, w = 16, h = 16 },
    },
  }
  assert(GetLabel("ok") == "&OK", "GetLabel: a button's label")

  MakeDialog {
    Slider { name = "volume", w = 100, h = 10, value = 0.5 },
    TextEdit { name = "player_name", label = "Ann", w = 100, h = 20, length = 12 },
  }
  assert(GetLabel("volume") == "volume_is_not_a_TText_window_or_TButton", "Slider")
  assert(GetLabel("player_name") == "Ann", "TextEdit")

  MakeDialog {
    XSellWindow { name = "more_games", config = "xsell/games.xml", w = 300, h = 100,
      Text { name = "descrip1", w = 300, h = 40 },
    },
  }
  SetupXSell()
  assert(GetLabel("descrip1") == "Another evening in the hills.", "SetupXSell")
  LaunchGameLink(1)

  assert(ImageLoaded("picture") == false, "ImageLoaded: no image yet")
  _SetBitmap("picture", "images/dot.png", 1)
  assert(ImageLoaded("picture") == true, "_SetBitmap")

  SetPosition("picture", kCenter, 40)

  SetButtonToggleState("ok", true)
  assert(GetButtonToggleState("ok") == true, "SetButtonToggleState")
  assert(GetButtonToggleState("picture") == false, "GetButtonToggleState: not a button")

  assert(SetWindowVisible("picture", false) == true, "SetWindowVisible")
  assert(SetWindowVisible("nothing", true) == false, "SetWindowVisible: no such window")
  SetWindowVisible("picture", true)

  RealSetFocus("panel")
  PlaySound("waves/click")

  -- The player presses O: the hot key clicks the button, whose command
  -- comes back from the wait.
  SetCommand("ok", function() pressed = GetButtonName() end)
  _RegisterHotkey("@O", "ok")
  gPressKey = "O"
  local pressMessage, command = HandleGetMessage()
  assert(pressMessage.type == kCommandOnly and pressMessage.name == "LuaAction:ok", "HandleGetMessage: a message")
  assert(type(command) == "function", "HandleGetMessage: a command")
  command()
  assert(pressed == "ok", "GetButtonName")
  local click = HandleGetMessage()
  assert(click.type == kButtonPress and click.name == "ok", "the button's own message follows")

  local ping = CreateNamedMessage(kUserMessageBase + 1, "ping")
  assert(ping.type == kUserMessageBase + 1 and ping.name == "ping", "CreateNamedMessage")

  PostMessage(ping)
  local got = HandleGetMessage()
  assert(rawequal(got, ping), "PostMessage: the same message comes back")

  PostMessageToParent(CreateNamedMessage(kUserMessageBase + 2, "to the parent"))
  assert(HandleGetMessage().name == "to the parent", "PostMessageToParent")

  local before = GetTimer()
  assert(select("#", HandleGetMessage(50)) == 0, "HandleGetMessage: nothing after its time-out")
  assert(GetTimer() - before >= 50, "HandleGetMessage: waited its time-out")

  DoFitToChildren()
  DestroyWindow("caption")
  assert(GetLabel("caption") == "caption_is_not_found", "DestroyWindow")

  ClearModalChildren()
  assert(GetLabel("panel") == "panel_is_not_found", "ClearModalChildren")

  local close = CreateCloseMessage()
  assert(close.type == kCloseWindow and close.name == dialog, "CreateCloseMessage")
  PostMessage(close)
  local closed = HandleGetMessage()
  assert(closed.type == kModalClosed and closed.name == dialog, "CreateCloseMessage: the dialog closed")
  assert(GetWindowDepth() == depth, "CreateCloseMessage: back to the depth before")

  local other = PushModal("other")
  DoPopModal(other)
  assert(GetWindowDepth() == depth, "DoPopModal")

  SetTopModalOnly(false)

  bindings_done = true
end

-- The built-in screen library, used the way a game's scripts use it. The
-- engine's script tests (ScreenLibScript) run this file in the window script
-- with tests/scenarios/scripts/ mapped as "scripts/"; every assert names the
-- function it checks. The first part runs at once; the waiting functions run
-- in the function returned at the end, which the engine then resumes as the
-- script's coroutine, frame after frame, delivering the messages posted.

-- Records the calls of an engine function while it still runs: what the
-- library hands to the window system where the window system shows nothing.
local function Spy(name)
  local real, calls = _G[name], {}
  _G[name] = function(...)
    calls[#calls + 1] = { ... }
    return real(...)
  end
  calls.stop = function() _G[name] = real end
  return calls
end

-- Everything below fills a modal window of its own, as a game's main script does.
local screen = PushModal("screenlib")

-- Colours and the parent stack.
local red = Color(255, 0, 0)
assert(red[1] == 1 and red[2] == 0 and red[3] == 0 and red[4] == 1, "Color")
local glass = Color(255, 255, 255, 51)
assert(glass[3] == 1 and glass[4] == 0.2, "Color")

local halfRed = FColor(1, 0, 0, 0.5)
assert(halfRed[1] == 1 and halfRed[4] == 0.5, "FColor")
assert(FColor(0, 0.5, 1)[4] == 1, "FColor")

Push("menu")
Push("options")
assert(gParent[1] == "options" and gParent[2] == "menu", "Push")

Pop()
assert(gParent[1] == "menu" and #gParent == 1, "Pop")
Pop()

-- Building windows from tables.
MakeDialog {
  Window { name = "panel", w = 400, h = 300,
    Text { name = "title", w = 200, h = 20, label = "Options" },
  },
}
assert(GetLabel("title") == "Options", "MakeDialog")

DoWindow { typename = "Window", name = "direct", w = 30, h = 20 }
assert(GetLabel("direct") == "direct_is_not_a_TText_window_or_TButton" and gDialogWidth == 30, "DoWindow")

assert(Creating("Window", {}) == nil, "Creating")
local libraryCreating, made = Creating, {}
function Creating(name, t) made[#made + 1] = name .. ":" .. t.name end
MakeDialog { Button { name = "ok" }, Text { name = "note", w = 200, h = 20 } }
assert(made[1] == "Button:ok" and made[2] == "Text:note", "Creating")
Creating = libraryCreating

MakeDialog {
  Window { name = "toolbar", w = 400, h = 100,
    function() columns, rows = DistributeX(3), DistributeY(1) end,
  },
}
assert(columns[1] == 100 and columns[2] == 200 and columns[3] == 300, "DistributeX")
assert(#rows == 1 and rows[1] == 50, "DistributeY")

MakeDialog { Group { Text { name = "grouped", w = 200, h = 20, label = "in a group" } } }
assert(GetLabel("grouped") == "in a group", "Group")

local easy, hard = { name = "easy", type = kRadio }, { name = "hard", type = kRadio }
MakeDialog { BeginGroup(), Button(easy), Button(hard) }
assert(easy.beginGroup == 1 and hard.beginGroup == 0, "BeginGroup")

SetBeginGroup()
assert(gBeginGroup == 1, "SetBeginGroup")
MakeDialog { Button { name = "grouphead", type = kRadio } }
assert(gBeginGroup == 0, "SetBeginGroup")

local layers = Spy("DoSelectLayer")
MakeDialog { SelectLayer(2) }
layers.stop()
assert(#layers == 1 and layers[1][1] == 2, "SelectLayer")

local fits = Spy("DoFitToChildren")
MakeDialog { Window { name = "fitted", Text { name = "inside", w = 200, h = 20, label = "x" }, FitToChildren() } }
fits.stop()
assert(#fits == 1, "FitToChildren")

local noDefault = SetDefault("ok")
assert(type(noDefault) == "function" and noDefault() == nil, "SetDefault")

assert(CustomCreator { name = "custom" } == nil, "CustomCreator")

MakeDialog { Slider { name = "volume", w = 200, h = 20, hslider = 1, value = 0.5 } }
assert(GetLabel("volume") == "volume_is_not_a_TText_window_or_TButton", "Slider")

-- Styles.
local style = { size = 12, parent = { font = "serif" } }
assert(GetTag(style, "size") == 12 and GetTag(style, "font") == nil, "GetTag")
SetDefaultStyle(style)
assert(GetTag({}, "font") == "serif" and GetTag({ font = "mono" }, "font") == "mono", "GetTag")
SetDefaultStyle {}

SetDefaultStyle { label = "default text" }
MakeDialog { Text { name = "defaulted", w = 200, h = 20 } }
assert(GetLabel("defaulted") == "default text", "SetDefaultStyle")
SetDefaultStyle {}

local big = { font = "big", label = "styled" }
MakeDialog { SetStyle(big), Text { name = "styled", w = 200, h = 20 }, function() styleInside = GetTag({}, "font") end }
assert(GetLabel("styled") == "styled" and styleInside == "big", "SetStyle")
assert(GetTag({}, "font") == nil, "SetStyle")

local base, accent = { label = "base label", color = "white" }, { color = "red" }
MakeDialog {
  SetStyle(base),
  AppendStyle(accent),
  function() appended = GetTag({}, "color") .. "/" .. GetTag({}, "label") end,
  PopStyle(),
  function() popped = GetTag({}, "color") end,
}
assert(appended == "red/base label", "AppendStyle")
assert(popped == "white", "PopStyle")

local theme = { label = "plain" }
MakeDialog { SetStyle(theme), ModifyStyle { label = "bold" }, Text { name = "modified", w = 200, h = 20 } }
assert(GetLabel("modified") == "bold" and theme.label == "bold", "ModifyStyle")

-- Focus, names, strings, bitmaps.
local focus = Spy("RealSetFocus")
MakeDialog { TextEdit { name = "playername" } }
SetFocus("playername")
focus.stop()
assert(focus[1][1] == "playername", "SetFocus")

assert(GetString("#Score") == "Score", "GetString")
local strings = Spy("_GetString")
GetString("score_line", 3, nil)
strings.stop()
assert(strings[1][1] == "score_line" and strings[1][2] == "3" and strings[1][3] == "" and #strings[1] == 6, "GetString")

MakeDialog { Bitmap { name = "picture" } }
assert(not ImageLoaded("picture"), "SetBitmap")
SetBitmap("picture", "scripts/screenlib/splash.png")
assert(ImageLoaded("picture"), "SetBitmap")

local hotkeys = Spy("_RegisterHotkey")
RegisterHotkey("@Y", "ok")
RegisterHotkey("@N")
hotkeys.stop()
assert(#hotkeys == 1 and hotkeys[1][1] == "@Y" and hotkeys[1][2] == "ok", "RegisterHotkey")

SetState(kLevel, 3)
SetState(kMute, true)
assert(GetState(kLevel) == "3" and GetState(kMute) == "1", "SetState")

local loads, unloads = Spy("_Load"), Spy("_Unload")
Load("scripts/screenlib/lists.lua", "gPictures")
Load("scripts/screenlib/lists.lua")
assert(loads[1][2] == "gPictures" and loads[2][2] == "", "Load")
Unload("scripts/screenlib/lists.lua")
assert(unloads[1][1] == "scripts/screenlib/lists.lua" and unloads[1][2] == "", "Unload")

DelayedUnload("scripts/screenlib/lists.lua", "gPictures")
DelayedUnload("scripts/screenlib/lists.lua", "gSounds")
assert(#unloads == 1, "DelayedUnload")
Flush()
assert(#unloads == 3 and unloads[2][2] == "gPictures" and unloads[3][2] == "gSounds", "Flush")
Flush()
assert(#unloads == 3, "Flush")
loads.stop()
unloads.stop()

local function add(a, b) return a + b end
local three, seven = GetClosure(add, 1, 2), GetClosure(add, 3, 4)
assert(three() == 3 and seven() == 7, "GetClosure")

local size = ReadFile("scripts/screenlib/values.lua")
assert(size.width == 640 and size.height == 480, "ReadFile")

-- Modal windows that do not wait.
local pages = PushModal("pages")
MakeDialog { Text { name = "first", w = 200, h = 20, label = "first page" } }
SwapToModal("scripts/screenlib/swap.lua")
assert(GetLabel("first") == "first_is_not_found" and GetLabel("swapped") == "second page", "SwapToModal")

local depth = GetWindowDepth()
PopModal(pages)
assert(GetWindowDepth() == depth - 1, "PopModal")

ModalReturn("chosen")
assert(gReturnValue == "chosen", "ModalReturn")
gReturnValue = nil

local said, realDebugOut = {}, DebugOut
DebugOut = function(text) said[#said + 1] = text end
assert(DisplayDialog { "" } == nil and said[1] == "DisplayDialog called with empty script; aborting", "DisplayDialog")
DebugOut = realDebugOut

-- Scripted animations.
thisAnim = { stack = {}, current = { a = "walk", kf = 4 }, timeline = "walk" }
Gosub("wave", 1)
assert(thisAnim.stack[1].a == "walk" and thisAnim.switchtotimeline == "wave" and thisAnim.jumpto == 1, "Gosub")

Returnsub()
assert(thisAnim.switchtotimeline == "walk" and thisAnim.jumpto == 5 and #thisAnim.stack == 0, "Returnsub")

local alerts, realAlert = {}, _ALERT
_ALERT = function(text) alerts[#alerts + 1] = text end
Returnsub()
_ALERT = realAlert
assert(alerts[1] == "Error! Animation stack empty, but Returnsub() was called!", "Returnsub")

GotoFrame(12)
assert(thisAnim.jumpto == 12, "GotoFrame")

GotoTimeline("idle", 3)
assert(thisAnim.timeline == "idle" and thisAnim.jumpto == 3, "GotoTimeline")

-- Services this engine does not have: each answers its fixed value.
assert(FB_SetState() == nil, "FB_SetState")
assert(FB_GetScreenWidth() == 0, "FB_GetScreenWidth")
assert(FB_GetScreenHeight() == 0, "FB_GetScreenHeight")
assert(FB_GetTopModalWindow() == "", "FB_GetTopModalWindow")
assert(IsModalWindowOpen() == false, "IsModalWindowOpen")
assert(GetModalWindowTime() == 0, "GetModalWindowTime")
assert(Facebook_PostNewsStream() == nil, "Facebook_PostNewsStream")
assert(Facebook_PostPhoto() == nil, "Facebook_PostPhoto")
assert(Facebook_FriendList() == nil, "Facebook_FriendList")
assert(FBPauseAudio() == nil, "FBPauseAudio")
assert(Facebook_TriggerMedalPopup() == nil, "Facebook_TriggerMedalPopup")
assert(Facebook_StartLogin() == nil, "Facebook_StartLogin")
assert(Facebook_UpdateLogin() == nil, "Facebook_UpdateLogin")
assert(Facebook_StopLogin() == nil, "Facebook_StopLogin")
assert(Facebook_StartLogout() == nil, "Facebook_StartLogout")
assert(Facebook_UpdateLogout() == nil, "Facebook_UpdateLogout")
assert(Facebook_StopLogout() == nil, "Facebook_StopLogout")
assert(Facebook_IsLoggedIn() == nil, "Facebook_IsLoggedIn")
assert(Facebook_SaveCurrentUser() == nil, "Facebook_SaveCurrentUser")
assert(Facebook_LogoutCurrentUser() == nil, "Facebook_LogoutCurrentUser")
assert(Facebook_RemoveRequest() == nil, "Facebook_RemoveRequest")
assert(Facebook_IsVersionTwo() == false, "Facebook_IsVersionTwo")
assert(SetGlobalIntPreference("volume", 3) == nil, "SetGlobalIntPreference")
assert(GetGlobalIntPreference("volume") == 0, "GetGlobalIntPreference")
assert(CommitQueuedSaves() == nil, "CommitQueuedSaves")

-- The waiting functions: the engine resumes this coroutine.
return function()
  assert(select("#", Yield()) == 0, "Yield")

  -- The pages closed above: the message saying so comes once the engine runs.
  WaitForCloseMessage(pages)

  -- Messages that arrive while the script is busy wait in gMessageQueue.
  PostMessage(CreateNamedMessage(kUserMessageBase, "first"))
  PostMessage(CreateNamedMessage(kUserMessageBase + 1, "second"))
  Yield()
  assert(WaitForMessage().name == "second" and WaitForMessage().name == "first", "WaitForMessage")
  assert(WaitForMessage(20) == nil, "WaitForMessage")

  local started = GetTimer()
  Pause(30)
  assert(GetTimer() - started >= 30, "Pause")

  PostMessage(CreateNamedMessage(kUserMessageBase, "kept"))
  PostMessage(CreateNamedMessage(kPressAnyKey, "key"))
  Pause(60000, true)
  assert(WaitForMessage().name == "kept", "Pause")

  PostMessage(CreateNamedMessage(kUserMessageBase, "stale"))
  Yield()
  PostMessage(CreateNamedMessage(kUserMessageBase, "staler"))
  FlushMessages()
  assert(#gMessageQueue == 0 and WaitForMessage(20) == nil, "FlushMessages")

  assert(DoModal("scripts/screenlib/dialog.lua") == 42 and dialogQuestion == "Quit the game?", "DoModal")

  local answer = DisplayDialog { "scripts/screenlib/ask.lua", "yes", prompt = "Save first?" }
  assert(answer == "yes" and askedPrompt == "Save first?", "DisplayDialog")

  local outside = GetWindowDepth()
  DoMainWindow("scripts/screenlib/main.lua")
  assert(mainDepth == outside + 1 and GetWindowDepth() == outside, "DoMainWindow")

  -- A dialog that closed while the script waited for another is remembered.
  local lower = PushModal("lower")
  local upper = PushModal("upper")
  PopModal(upper)
  PopModal(lower)
  WaitForCloseMessage(lower)
  assert(gClosedWindows[upper] == true, "WaitForCloseMessage")
  WaitForCloseMessage(upper)
  assert(gClosedWindows[upper] == nil, "WaitForCloseMessage")

  -- No movie plays on this platform: the movie functions answer so.
  assert(StartMovie("intro.swf", false, true) == false, "StartMovie")
  assert(IsMoviePlaying() == false, "IsMoviePlaying")
  assert(SetMovieVariable("volume", "50") == false, "SetMovieVariable")
  assert(GetMovieVariable("volume", "100") == "100", "GetMovieVariable")

  local before, shown = GetWindowDepth(), GetTimer()
  DisplaySplash("intro.swf", "scripts/screenlib/splash.png", 200)
  assert(GetTimer() - shown >= 200 and GetWindowDepth() == before, "DisplaySplash")

  PostMessage(CreateNamedMessage(kPressAnyKey, "key"))
  DisplaySplash(nil, "scripts/screenlib/splash.png", 60000)
  assert(GetTimer() - shown < 60000 and GetWindowDepth() == before, "DisplaySplash")

  PopModal(screen)
  screenlibDone = true
end

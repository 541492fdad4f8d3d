// The built-in screen library: the Lua side of the window system that every
// window script runs once, right after its bindings exist. It only defines
// globals. Kept as source because LuaJIT does not load Lua 5.1 bytecode.

#include <cstring>

#include "engine/app/windowscript.h"

namespace CV50 {

// A const pointer at namespace scope has internal linkage unless an earlier declaration says
// extern, so other files can link to this name only while such a declaration is visible here. Used
// as a Lua chunk name as it stands, without a leading "=" or "@", it appears in error messages as
// [string "gScreenInit"] followed by the line within the library text.
const char* const kScreenLibraryChunkName = "gScreenInit";

namespace {

// MakeDialog runs the functions in a table's array part in order, then puts back the style table
// it saved. SetStyle and AppendStyle therefore end with their dialog, while ModifyStyle writes
// into the shared table and lasts. WaitForMessage runs a command that arrives, keeps its result in
// gYieldResult and waits again. WaitForCloseMessage notes other windows' closings in
// gClosedWindows, so a modal that closes out of turn still ends its own wait. DoModal clears
// gReturnValue after reading it, or the next modal could return the old value. DistributeX(3) on a
// 400-wide dialog gives 100, 200 and 300.
const char kScreenLibrary[] = R"lua(
-- Alignment, text flags, button kinds, layers, layout bases.
kHAlignLeft = 0
kHAlignCenter = 1
kHAlignRight = 2
kVAlignTop = 0
kVAlignCenter = 4
kVAlignBottom = 8
kNoWrap = 16
kPush = 0
kToggle = 1
kRadio = 2
kAllLayers = -1
kCenter = 80000
kMax = 160000
kDefault = 128
kPushButtonAlignment = kHAlignCenter + kVAlignCenter
kRadioButtonAlignment = kHAlignLeft + kVAlignCenter
kToggleButtonAlignment = kHAlignCenter + kVAlignCenter

-- Message types.
kGeneric = 0
kCloseWindow = 1
kDefaultAction = 2
kButtonPress = 3
kPressAnyKey = 4
kQuitNow = 5
kModalClosed = 6
kTextEditChanged = 7
kCommandOnly = 8
kSliderValChanged = 9
kSliderMouseUp = 10
kSliderPageUp = 11
kSliderPageDown = 12
kLowMemoryWarning = 13
kUserMessageBase = 1000

kTimePause = -1
kTimeDefault = -2

-- Game-state keys.
kCmdLine = "cmdline"
kLevel = "level"
kSubLevel = "sublevel"
kPause = "pause"
kMute = "mute"
kBreakNow = "breaknow"
kScore = "score"
kGameMode = "gamemode"
kGameOver = "gameover"
kNoMoreContent = "nomorecontent"
kDownloadButton = "downloadbutton"
kUpsellFrequency = "upsellfrequency"
kRestartButton = "restartbutton"
kSystemMode = "systemmode"
kMaxLevel = "maxlevel"

-- Configuration keys.
kCheatMode = "cheatmode"
kComputerId = "computerid"
kInstallKey = "installkey"
kGameName = "gamename"
kGameVersion = "version"
kEncryptionKey = "encryptionkey"
kHiscoreLocalOnly = "hiscorelocal"
kHiscoreAnonymous = "hiscoreanon"

gDeferredCommand = nil
gReturnValue = nil
idtable = {}
gParent = {}
gCurrentDefaultStyle = {}
gCurID = 100
gBeginGroup = 0
gClosedWindows = {}
gCommandQueue = {}
gMessageQueue = {}
gDialogTable = {}
gAnimData = {}

-- Colours and the parent stack.
function Color(r, g, b, a)
  if not a then return { r / 255, g / 255, b / 255, 1 } end
  return { r / 255, g / 255, b / 255, a / 255 }
end

function FColor(r, g, b, a)
  if not a then return { r, g, b, 1 } end
  return { r, g, b, a }
end

function Push(w) table.insert(gParent, 1, w) end
function Pop() table.remove(gParent, 1) end

-- Building windows from tables.
function Creating(name, t) end

function DoWindow(t)
  t.beginGroup = gBeginGroup
  gBeginGroup = 0
  GenericCreate(t)
  MakeDialog(t)
  PopWindow()
end

function MakeDialog(t)
  local saved = gCurrentDefaultStyle
  if t.name ~= nil and t.name ~= "" then SetWindowName(t.name) end
  for _, f in ipairs(t) do
    if type(f) == "function" then f() end
  end
  typename = t.typename
  SetDefaultStyle(saved)
  if typename then PostCreate(t, typename) end
end

function SetBeginGroup() gBeginGroup = 1 end
function BeginGroup() return function() SetBeginGroup() end end
function Group(t) return function() MakeDialog(t) end end
function SelectLayer(n) return function() DoSelectLayer(n) end end
function FitToChildren() return function() DoFitToChildren() end end
function SetDefault(...) return function() end end
function CustomCreator(t) end

function DistributeX(n)
  local r = {}
  for i = 1, n do r[i] = i / (n + 1) * gDialogWidth end
  return r
end

function DistributeY(n)
  local r = {}
  for i = 1, n do r[i] = i / (n + 1) * gDialogHeight end
  return r
end

-- Styles. A chain longer than the engine's own style walk is taken to be a
-- cycle ("parent" pointing back) and misses.
local kMaxStyleChain = 64

function GetTag(t, key, inherited)
  local s = t
  if not inherited then
    local v = s[key]
    if v ~= nil then return v end
    s = gCurrentDefaultStyle
  end
  local depth = 0
  while type(s) == "table" and depth < kMaxStyleChain do
    local v = s[key]
    if v ~= nil then return v end
    s = s.parent
    depth = depth + 1
  end
  return nil
end

function SetDefaultStyle(s) gCurrentDefaultStyle = s end
function SetStyle(s) return function() SetDefaultStyle(s) end end

function AppendStyle(s)
  return function()
    s.parent = gCurrentDefaultStyle
    SetDefaultStyle(s)
  end
end

function ModifyStyle(s)
  return function()
    for k, v in pairs(s) do gCurrentDefaultStyle[k] = v end
  end
end

function PopStyle()
  return function()
    if gCurrentDefaultStyle.parent then SetDefaultStyle(gCurrentDefaultStyle.parent) end
  end
end

-- Focus, names, strings, bitmaps.
function SetFocus(name) RealSetFocus(name) end

local function ArgText(a)
  if a == nil then return "" end
  return tostring(a)
end

function GetString(key, a1, a2, a3, a4, a5)
  return _GetString(key, ArgText(a1), ArgText(a2), ArgText(a3), ArgText(a4), ArgText(a5))
end

function SetBitmap(name, image, mode)
  if mode == nil then mode = 1 end
  _SetBitmap(name, image, mode)
end

function RegisterHotkey(key, button)
  if key and button then _RegisterHotkey(key, button) end
end

function SetState(key, value)
  if type(value) == "boolean" then value = value and 1 or 0 end
  _SetState(tostring(key), tostring(value))
end

function Load(name, list) _Load(name, list or "") end
function Unload(name, list) _Unload(name, list or "") end

do
  local pending = {}
  function DelayedUnload(name, list) table.insert(pending, { name, list }) end
  function Flush()
    for _, entry in ipairs(pending) do Unload(entry[1], entry[2]) end
    pending = {}
  end
end

-- Each closure keeps its own arguments.
function GetClosure(f, ...)
  local args = { ... }
  return function() return f(toparams(args)) end
end

function ReadFile(path) return dofile(path) end

-- Modal windows and waiting.
function DoModal(file)
  local id = PushModal(file)
  ReadFile(file)
  DoFitToChildren()
  WaitForCloseMessage(id)
  local result = gReturnValue
  gReturnValue = nil
  return result
end

function DoMainWindow(file)
  PushModal(file)
  local depth = GetWindowDepth()
  ReadFile(file)
  DoFitToChildren()
  repeat
    gLastMessage = WaitForMessage()
  until GetWindowDepth() < depth
end

function DisplayDialog(t)
  local script = t[1]
  if script == nil or script == false or script == "" then
    DebugOut("DisplayDialog called with empty script; aborting")
    return
  end
  local id = PushModal(script)
  gDialogTable = t
  ReadFile(script)
  WaitForCloseMessage(id)
  local result = gReturnValue
  gReturnValue = nil
  return result
end

function SwapToModal(file)
  ClearModalChildren()
  ReadFile(file)
  DoFitToChildren()
end

function PopModal(name) DoPopModal(name) end
function ModalReturn(v) gReturnValue = v end

function CloseWindow(v)
  PostMessage(CreateCloseMessage())
  if v ~= nil then ModalReturn(v) end
end

-- A dialog that closed while the script waited for another one ends the
-- wait for it at once.
function WaitForCloseMessage(id)
  while true do
    if gClosedWindows[id] then
      gClosedWindows[id] = nil
      return
    end
    local msg = WaitForMessage()
    if msg ~= nil then
      gLastMessage = msg
      if msg.type == kModalClosed then
        if msg.name == id then return end
        gClosedWindows[msg.name] = true
      end
    end
  end
end

function Yield(...) return coroutine.yield(...) end

-- The queue is taken last in, first out. A message that comes with a command
-- is not kept.
function WaitForMessage(timeout, keepQueue)
  if not keepQueue and #gMessageQueue > 0 then return table.remove(gMessageQueue) end
  local msg, cmd
  if timeout ~= nil then
    msg, cmd = HandleGetMessage(timeout)
  else
    msg, cmd = HandleGetMessage()
  end
  if cmd ~= nil then
    gYieldResult = cmd()
    return WaitForMessage(timeout, keepQueue)
  end
  if #gCommandQueue > 0 then
    local queued = table.remove(gCommandQueue)
    gYieldResult = queued()
    if msg ~= nil then table.insert(gMessageQueue, msg) end
    return WaitForMessage(timeout, keepQueue)
  end
  return msg
end

function FlushMessages()
  repeat
    local msg = HandleGetMessage(1)
  until msg == nil
  gCommandQueue = {}
  gMessageQueue = {}
end

-- Messages that arrive during a pause are kept for later.
function Pause(ms, breakOnKey)
  local finish = GetTimer() + ms
  while GetTimer() < finish do
    local msg = WaitForMessage(finish - GetTimer(), true)
    if msg ~= nil then
      if breakOnKey and msg.type == kPressAnyKey then return end
      table.insert(gMessageQueue, msg)
    end
  end
end

-- Movies and the splash.
function StartMovie(movie, translate, allowInput)
  DebugOut("StartMovie: Movie:" .. tostring(movie) .. " Translate:" .. tostring(translate) ..
           "  AllowInput:" .. tostring(allowInput))
  gDeferredCommand = function() return _StartMovie(movie, translate, allowInput) end
  local result = Yield()
  DebugOut("StartMovie xResult = " .. tostring(result))
  return result
end

function IsMoviePlaying()
  gDeferredCommand = function() return _IsMoviePlaying() end
  return Yield()
end

function SetMovieVariable(name, value)
  gDeferredCommand = function() return _SetMovieVariable(name, value) end
  return Yield()
end

function GetMovieVariable(name, default)
  gDeferredCommand = function() return _GetMovieVariable(name, default) end
  return Yield()
end

function DisplaySplash(movie, image, duration)
  local id = PushModal("DisplaySplash")
  local translate = GetTag({}, "translate") or false
  local allowInput = GetTag({}, "allowInput") or false
  local disableAbort = GetTag({}, "disableAbort") or false
  inMovie = StartMovie(movie, translate, allowInput)
  local finish = GetTimer() + duration
  local done = false
  if not inMovie then
    local overlay = GetTag({}, "splashoverlay")
    if overlay then overlay = Group(overlay) end
    if not image then
      PopModal(id)
      return
    end
    MakeDialog { Bitmap { name = "splashimage", image = image, autoscale = true, overlay } }
    UpdateWindow()
    Pause(50)
    UpdateWindow()
    Pause(50)
    if not ImageLoaded("splashimage") then done = true end
  end
  while not done do
    local msg = WaitForMessage(1)
    if not inMovie and GetTimer() > finish then
      DebugOut("timeout!")
      break
    end
    if msg ~= nil then
      if msg.type == kCloseWindow then
        DebugOut("message == kCloseWindow")
        break
      end
      if msg.type == kModalClosed then
        if msg.name == id then
          DebugOut("message == kModalClosed")
          break
        end
        gClosedWindows[msg.name] = true
      end
      if not disableAbort and msg.type == kPressAnyKey then break end
    end
    if inMovie and not IsMoviePlaying() then break end
  end
  if inMovie then StopMovie() end
  PopModal(id)
end

-- Scripted animations (on the global thisAnim).
function Gosub(timeline, frame)
  table.insert(thisAnim.stack, thisAnim.current)
  thisAnim.switchtotimeline = timeline
  if frame then thisAnim.jumpto = frame end
end

function Returnsub()
  local n = #thisAnim.stack
  if n == 0 then
    _ALERT("Error! Animation stack empty, but Returnsub() was called!")
    return
  end
  local top = thisAnim.stack[n]
  table.remove(thisAnim.stack, n)
  thisAnim.switchtotimeline = top.a
  thisAnim.jumpto = top.kf + 1
end

function GotoFrame(f) thisAnim.jumpto = f end

function GotoTimeline(t, f)
  thisAnim.timeline = t
  if f then thisAnim.jumpto = f end
end

-- Services this engine does not have.
function FB_SetState() end
function FB_GetScreenWidth() return 0 end
function FB_GetScreenHeight() return 0 end
function FB_GetTopModalWindow() return "" end
function IsModalWindowOpen() return false end
function GetModalWindowTime() return 0 end
function Facebook_PostNewsStream() end
function Facebook_PostPhoto() end
function Facebook_FriendList() end
function FBPauseAudio() end
function Facebook_TriggerMedalPopup() end
function Facebook_StartLogin() end
function Facebook_UpdateLogin() end
function Facebook_StopLogin() end
function Facebook_StartLogout() end
function Facebook_UpdateLogout() end
function Facebook_StopLogout() end
function Facebook_IsLoggedIn() end
function Facebook_SaveCurrentUser() end
function Facebook_LogoutCurrentUser() end
function Facebook_RemoveRequest() end
function Facebook_IsVersionTwo() return false end
function SetGlobalIntPreference() end
function GetGlobalIntPreference() return 0 end
function CommitQueuedSaves() end
)lua";

}  // namespace

const char* GetScreenLibrarySource() { return kScreenLibrary; }
// Subtracts the NUL that ends the literal, so the size covers just the Lua text. This works
// because kScreenLibrary is an array whose size is known at compile time; turned into a pointer,
// sizeof would give the pointer's size, and a 64-bit build would report 7. The function has to
// stay in this file, where the array's full type is visible, and the size follows edits to the
// text without a separate count to maintain.
size_t GetScreenLibrarySize() { return sizeof(kScreenLibrary) - 1; }

}  // namespace CV50

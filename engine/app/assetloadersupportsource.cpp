// The asset-list vocabulary, run in each list's Lua state before the list
// itself. Kept as source: LuaJIT does not load stock Lua bytecode.

#include "engine/app/assetlistloader.h"

namespace CV50 {

const char* const kAssetLoaderSupportSource = R"lua(
function DoAddFiles(path, exclude, alldepths)
  file = ""
  repeat
    file = GetNextFile(path, file, alldepths)
    if file ~= "" then
      _AddFiles(file, exclude, false)
    end
  until file == ""
end

function CleanFiles(path)
  if string.sub(path, -1) == "*" then
    return string.sub(path, 1, -2)
  end
  return path
end

function Add(path) DoAddFiles(CleanFiles(path), false, false) end
function AddTree(path) DoAddFiles(CleanFiles(path), false, true) end
function Exclude(path) DoAddFiles(CleanFiles(path), true, false) end
function ExcludeTree(path) DoAddFiles(CleanFiles(path), true, true) end

function AsAtlas(t)
  return function()
    _StartAtlas(t.name or "")
    Load(t)
    _EndAtlas()
  end
end

function HandleMask(mask)
  exclude = false
  if string.sub(mask, 1, 1) == "-" then
    mask = string.sub(mask, 2)
    exclude = true
  end
  if string.sub(mask, -1) == "*" then
    mask = string.sub(mask, 1, -2)
  end
  DoAddFiles(mask, exclude, true)
end

function Load(t)
  for _, v in ipairs(t) do
    if type(v) == "table" then
      Load(v)
    elseif type(v) == "function" then
      v()
    else
      HandleMask(v)
    end
  end
end
)lua";

}  // namespace CV50

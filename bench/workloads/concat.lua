local t = os.clock()
local s, j, i = "", 0, 0
while i < 200000 do
  s = s .. "ab"
  j = j + 1
  if j % 20 == 0 then s = "" end
  i = i + 1
end
print(os.clock() - t, i)
